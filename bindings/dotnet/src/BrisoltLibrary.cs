// The library as a whole: start-up, the environment and the sessions.
//
// The library locks none of its process-wide state: start-up, the environment and session
// creation must run while no other call into it runs. This class keeps that rule with one
// process-wide reader-writer lock: Initialize, SetEnvironment and OpenSession take it
// exclusively, every session call takes it shared. So they wait for calls in flight (each
// network exchange within the bounds of docs/api.md, "Bounds of one exchange"), and session
// calls wait for them.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Brisolt
{
    public static class BrisoltLibrary
    {
        static readonly ReaderWriterLockSlim gate = new ReaderWriterLockSlim(LockRecursionPolicy.NoRecursion);
        // One session per upper-cased customer ID for the life of the process, as in the library.
        static readonly Dictionary<string, BrisoltSession> sessions = new Dictionary<string, BrisoltSession>(StringComparer.Ordinal);
        static bool initialized;

        /// <summary>Loads the signing component from the library's own directory and starts the
        /// library. Later calls change nothing (the first source text stays).</summary>
        /// <param name="source">The text that names the calling application to the services.</param>
        /// <exception cref="BrisoltException">Start-up failed: the component is missing from the
        /// library's directory or does not load, or lacks initWeb; the Detail says which, and
        /// SystemCode holds the last-error value (errno on Linux) the library left. On Windows
        /// also when the DLL follows the system's code page and the process's is not 950: that
        /// build would sign another text (use one built with BRISOLT_TEXT_CODE_PAGE=950).</exception>
        public static void Initialize(string source)
        {
            RequireSupportedProcess();
            byte[] sourceBytes = Cp950.Encode(source, "source");
            StartUp.RequireTextCodePage();
            gate.EnterWriteLock();
            try
            {
                int result = NativeMethods.Brisolt_Initialize(sourceBytes);
                int reason = Marshal.GetLastWin32Error();
                if (result != 0)
                    throw new BrisoltException("Brisolt_Initialize", result, null, StartUp.FailureText(reason))
                        { SystemCode = reason };
                initialized = true;
            }
            finally
            {
                gate.ExitWriteLock();
            }
        }

        /// <summary>The binding's version, the library's (the file VERSION of the source tree).</summary>
        public static string BindingVersion
        {
            get
            {
                // Compiled in: a bare "mcs src/*.cs" build has no assembly version attributes.
                return BindingInfo.Version;
            }
        }

        /// <summary>True after a successful Initialize.</summary>
        public static bool IsInitialized
        {
            get
            {
                gate.EnterReadLock();
                try { return initialized; }
                finally { gate.ExitReadLock(); }
            }
        }

        /// <summary>Switches every session's next request to the test or production addresses.
        /// May be called before or after Initialize.</summary>
        public static void SetEnvironment(BrisoltEnvironment environment)
        {
            RequireSupportedProcess();
            gate.EnterWriteLock();
            try
            {
                int result = NativeMethods.Brisolt_SetEnvironment((int)environment);
                if (result != 0)
                    throw new BrisoltException("Brisolt_SetEnvironment", result, null,
                        "the environment " + (int)environment + " is neither 0 (test) nor 1 (production)");
            }
            finally
            {
                gate.ExitWriteLock();
            }
        }

        /// <summary>The session of this customer: made on the first call for the customer ID,
        /// the same object on every later call for it (in any mix of upper and lower case).
        /// Sessions live until the process ends.</summary>
        /// <exception cref="BrisoltException">The library is not initialised, or the library
        /// holds a session for this ID that was not made through this binding.</exception>
        public static BrisoltSession OpenSession(string customerId)
        {
            RequireSupportedProcess();
            byte[] idBytes = Cp950.Encode(customerId, "customerId");
            string key = UpperAscii(customerId ?? string.Empty);
            gate.EnterWriteLock();
            try
            {
                BrisoltSession session;
                if (sessions.TryGetValue(key, out session)) return session;
                IntPtr handle = IntPtr.Zero;
                int result = NativeMethods.Brisolt_CreateInstance(ref handle, idBytes);
                if (result == 0 && handle != IntPtr.Zero)
                {
                    session = new BrisoltSession(handle, key);
                    sessions.Add(key, session);
                    return session;
                }
                if (result == 1)
                    throw new BrisoltException("Brisolt_CreateInstance", result, null,
                        "the library already holds a session for " + key + " that was not made " +
                        "through this binding, and gives out its handle only once");
                throw new BrisoltException("Brisolt_CreateInstance", result, null,
                    "no session made: the library is not initialised (call BrisoltLibrary.Initialize " +
                    "first) or ran out of memory");
            }
            finally
            {
                gate.ExitWriteLock();
            }
        }

        internal static void EnterSessionCall() { gate.EnterReadLock(); }
        internal static void ExitSessionCall() { gate.ExitReadLock(); }

        // The library upper-cases the single-byte letters a to z; customer IDs are ASCII.
        static string UpperAscii(string text)
        {
            char[] chars = text.ToCharArray();
            for (int i = 0; i < chars.Length; i++)
                if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = (char)(chars[i] - 'a' + 'A');
            return new string(chars);
        }

        // BrisoltLib.dll is a 32-bit DLL: a 64-bit process on Windows could only fail to load it.
        static void RequireSupportedProcess()
        {
            if (Environment.OSVersion.Platform == PlatformID.Win32NT && IntPtr.Size != 4)
                throw new PlatformNotSupportedException(
                    "BrisoltLib.dll is a 32-bit (x86) DLL: build the host for x86 " +
                    "(<PlatformTarget>x86</PlatformTarget>), not AnyCPU or x64");
        }
    }
}
