// The DLL's entry point. Loading and unloading do no work of their own: the loader lock is held
// here, so no network, socket or component call may happen in it. OpenSSL needs no per-thread
// clean-up either: the library uses only its low-level SHA-256 functions, which keep no state.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
