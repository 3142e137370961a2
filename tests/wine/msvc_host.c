/* A host as MSVC builds it: compiled for the i686-pc-windows-msvc target and linked with
 * lld-link against BrisoltLib.lib with the linker's defaults for 32-bit x86 (SafeSEH among
 * them), no C run time at all. It calls exports that need neither the component nor the
 * network, through the import library's __imp__ thunks, and tells by its exit status whether
 * the answers were right. */
#include "BrisoltLib.h"

static int Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

int __cdecl HostEntry(void) {
  BrisoltHandle handle = 0;
  int failures = 0;
  failures += Brisolt_SetEnvironment(2) != -1;
  failures += Brisolt_SetEnvironment(0) != 0;
  failures += Brisolt_SetEnvironment(1) != 0;
  /* Not initialised yet: no session, and the session exports refuse a null handle. */
  failures += Brisolt_CreateInstance(&handle, "A123456789") != -1;
  failures += handle != 0;
  failures += Login(0, "pw") != -1;
  failures += !Same(GetErrorMsg(0), "");
  failures += !Same(GetSession(0), "");
  return failures == 0 ? 0 : 10 + failures;
}
