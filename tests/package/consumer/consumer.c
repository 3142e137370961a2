/* A host built outside the tree against an installed BrisoltLib (CMake package or pkg-config).
 * It calls exports that need neither the component nor the network and tells by its exit
 * status whether the answers were right. */
#include <BrisoltLib.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  BrisoltHandle handle = 0;
  int failures = 0;
  failures += Brisolt_SetEnvironment(2) != -1;
  failures += Brisolt_SetEnvironment(0) != 0;
  /* Not initialised: no session, and the session exports refuse a null handle. */
  failures += Brisolt_CreateInstance(&handle, "A123456789") != -1;
  failures += handle != 0;
  failures += Login(0, "pw") != -1;
  failures += strcmp(GetErrorMsg(0), "") != 0;
  if (failures != 0) {
    fprintf(stderr, "consumer: %d unexpected answers\n", failures);
    return 1;
  }
  puts("consumer: linked against the installed BrisoltLib");
  return 0;
}
