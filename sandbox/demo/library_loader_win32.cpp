/*
 * Loads the library through LoadLibraryA and GetProcAddress, and derives the program's directory
 * from its module file name.
 */
#include "library_loader.h"

#include <windows.h>

namespace demo {

void* OpenLibrary(const std::string& path, std::string& problem) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) problem = "LoadLibraryA failed, code " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* FindFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const char* LibraryFileName() { return "BrisoltLib.dll"; }

std::string ProgramDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH long, so that length counts as a
  // failure and gives ".".
  if (length == 0 || length >= MAX_PATH) return ".";
  std::string text(path, length);
  // Either kind of slash may come last: C:\demo\app.exe gives C:\demo.
  return text.substr(0, text.find_last_of("\\/"));
}

}  // namespace demo
