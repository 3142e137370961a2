// The raw layer: the library's 22 functions exactly as the C header declares them, nothing more.
//
// - Every function is cdecl, on 32-bit Windows too (P/Invoke's default there would be stdcall).
// - Texts go in as zero-terminated byte arrays already encoded in code page 950 (Cp950.Encode):
//   never as string, whose marshalling would pick an encoding of its own and, on Windows, put a
//   best-fit substitute or "?" where a character is missing.
// - Texts come back as IntPtr: the library owns them and they stay valid only until the field
//   they show next changes. Copy them at once (Cp950.Decode) and never free them. A string
//   return type would make the marshaller free the library's memory.
// - The library name has no extension: "BrisoltLib.dll" on Windows; on Linux Mono and .NET both
//   probe "libBrisoltLib.so" for it (in the application's directory, then the dynamic loader's
//   search path, LD_LIBRARY_PATH included).
using System;
using System.Runtime.InteropServices;

namespace Brisolt
{
    public static class NativeMethods
    {
        public const string Library = "BrisoltLib";

        // SetLastError: the reason of a failed start-up is left in the thread's last-error value
        // (errno on Linux), read with Marshal.GetLastWin32Error right after the call.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true, SetLastError = true)]
        public static extern int Brisolt_Initialize(byte[] source);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int Brisolt_SetEnvironment(int environment);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int Brisolt_CreateInstance(ref IntPtr handle, byte[] customerId);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int Login(IntPtr h, byte[] password);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int GetUserOTPType(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetUserPhone(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetUserEmail(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetMIDwebURL(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int SendOTP(IntPtr h, int nFunc, byte[] contact);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CheckOTP(IntPtr h, byte[] code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CorvaneQueryState(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CorvaneInvoke(IntPtr h, byte[] operation);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int SelectSignerEx(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int OpenCert(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int SignPkcs1(IntPtr h, byte[] data, [Out] byte[] signature, ref uint length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int SignPkcs7(IntPtr h, byte[] data, [Out] byte[] signature, ref uint length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetSN(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetCN(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetNTB(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetNTA(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetSession(IntPtr h);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetErrorMsg(IntPtr h);
    }
}
