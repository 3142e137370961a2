/*
 * Loads the library through dlopen and dlsym, and finds the program's own directory through the
 * /proc/self/exe link.
 */
#include "library_loader.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace demo {

void* OpenLibrary(const std::string& path, std::string& problem) {
  // RTLD_NOW resolves undefined functions at once, so a missing one fails here with a message and
  // not at its first call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) problem = dlerror();
  return library;
}

void* FindFunction(void* library, const char* name) { return dlsym(library, name); }

const char* LibraryFileName() { return "libBrisoltLib.so"; }

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the text is built from the returned length. A failure
  // gives ".", the current directory.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  return text.substr(0, text.rfind('/'));
}

}  // namespace demo
