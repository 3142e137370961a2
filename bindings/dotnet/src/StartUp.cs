// What start-up checks and reports beyond Brisolt_Initialize's result.
//
// - Why Brisolt_Initialize failed: the library leaves its reason in the calling thread's
//   last-error value (Windows) or errno (Linux), read with Marshal.GetLastWin32Error.
// - Which build is loaded (Windows): the DLL's version resource names its text code page
//   setting, "system" or "950". A "system" build in a process whose ANSI code page is not 950
//   reads every Big5 text in that other code page and signs mojibake, so it is refused.
using System;
using System.Runtime.InteropServices;

namespace Brisolt
{
    static class StartUp
    {
        static bool OnWindows { get { return Environment.OSVersion.Platform == PlatformID.Win32NT; } }

        internal static string FailureText(int code)
        {
            // ERROR_PROC_NOT_FOUND and ERROR_NOT_ENOUGH_MEMORY; Linux's ENOSYS and ENOMEM.
            int entryPointMissing = OnWindows ? 127 : 38, outOfMemory = OnWindows ? 8 : 12;
            string what = code == entryPointMissing ? "the signing component lacks its entry point initWeb"
                : code == outOfMemory ? "memory ran out"
                : "the signing component (Tessaron.dll on Windows, libTessaron.so on Linux) must lie in " +
                  "the directory of the library file and load there";
            return "start-up failed: " + what + " (system code " + code + ")";
        }

        internal static void RequireTextCodePage()
        {
            if (!OnWindows) return;
            uint codePage = GetACP();
            if (codePage == 950 || LoadedTextCodePage() != "system") return;
            throw new BrisoltException("Brisolt_Initialize", -1, null,
                "this BrisoltLib.dll follows the system's code page, and this process's code page is " + codePage +
                ", not 950: it would sign another text than the one given. Use a BrisoltLib.dll built with " +
                "BRISOLT_TEXT_CODE_PAGE=950, or set the system's language for non-Unicode programs to " +
                "Chinese (Traditional, Taiwan)");
        }

        // The TextCodePage value of the loaded DLL's version resource: "system", "950", or null
        // when it names none (a DLL built before 1.0.1). A String entry holds its key in UTF-16,
        // a zero, zero padding to 32 bits and its zero-terminated value.
        static string LoadedTextCodePage()
        {
            NativeMethods.GetErrorMsg(IntPtr.Zero);  // has the runtime load the DLL; touches nothing
            IntPtr module = GetModuleHandleW(NativeMethods.Library + ".dll");
            if (module == IntPtr.Zero) return null;
            IntPtr found = FindResourceW(module, (IntPtr)1, (IntPtr)16);  // VS_VERSION_INFO, RT_VERSION
            IntPtr loaded = found != IntPtr.Zero ? LoadResource(module, found) : IntPtr.Zero;
            IntPtr units = loaded != IntPtr.Zero ? LockResource(loaded) : IntPtr.Zero;
            if (units == IntPtr.Zero) return null;
            string block = Marshal.PtrToStringUni(units, (int)(SizeofResource(module, found) / 2));
            const string key = "TextCodePage\0";
            int at = block.IndexOf(key, StringComparison.Ordinal);
            if (at < 0) return null;
            at += key.Length;
            while (at < block.Length && block[at] == '\0') at++;
            int end = block.IndexOf('\0', at);
            return end < 0 ? block.Substring(at) : block.Substring(at, end - at);
        }

        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern uint GetACP();
        [DllImport("kernel32.dll", ExactSpelling = true, CharSet = CharSet.Unicode)]
        static extern IntPtr GetModuleHandleW(string name);
        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern IntPtr FindResourceW(IntPtr module, IntPtr name, IntPtr type);
        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern IntPtr LoadResource(IntPtr module, IntPtr resource);
        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern IntPtr LockResource(IntPtr loaded);
        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern uint SizeofResource(IntPtr module, IntPtr resource);
    }
}
