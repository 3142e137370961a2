/* Reads BrisoltLib.dll's version resource the way Windows Explorer and installers do, and
 * checks its product name, file version and text code page setting. Arguments: the DLL, the
 * expected version text (the CMake project's version), the expected BRISOLT_TEXT_CODE_PAGE.
 * Exit status 0 when all match. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static const char* QueryText(void* block, const char* name) {
  char key[128];
  char* value = NULL;
  UINT length = 0;
  snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
  return VerQueryValueA(block, key, (void**)&value, &length) && length > 0 ? value : "";
}

int main(int argc, char** argv) {
  DWORD ignored = 0;
  DWORD size;
  void* block;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT fixedLength = 0;
  int major = 0, minor = 0, patch = 0;
  int failures = 0;

  if (argc != 4) return 2;
  size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    printf("no version resource in %s (code %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  block = malloc(size);
  if (block == NULL || !GetFileVersionInfoA(argv[1], 0, size, block)) return 1;

  if (strcmp(QueryText(block, "ProductName"), "BrisoltLib") != 0) {
    printf("ProductName is '%s'\n", QueryText(block, "ProductName"));
    ++failures;
  }
  if (strcmp(QueryText(block, "FileVersion"), argv[2]) != 0) {
    printf("FileVersion is '%s', expected '%s'\n", QueryText(block, "FileVersion"), argv[2]);
    ++failures;
  }
  if (strcmp(QueryText(block, "OriginalFilename"), "BrisoltLib.dll") != 0) ++failures;
  if (strcmp(QueryText(block, "TextCodePage"), argv[3]) != 0) {
    printf("TextCodePage is '%s', expected '%s'\n", QueryText(block, "TextCodePage"), argv[3]);
    ++failures;
  }
  sscanf(argv[2], "%d.%d.%d", &major, &minor, &patch);
  if (!VerQueryValueA(block, "\\", (void**)&fixed, &fixedLength) || fixed == NULL ||
      HIWORD(fixed->dwFileVersionMS) != major || LOWORD(fixed->dwFileVersionMS) != minor ||
      HIWORD(fixed->dwFileVersionLS) != patch || fixed->dwFileType != VFT_DLL) {
    printf("the fixed file version is not %s of a DLL\n", argv[2]);
    ++failures;
  }
  free(block);
  if (failures == 0) printf("BrisoltLib %s, text code page %s\n", argv[2], argv[3]);
  return failures == 0 ? 0 : 1;
}
