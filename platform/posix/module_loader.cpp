// Loading the component on POSIX: the library's own file is found from an address inside it,
// in the loader's record of where it loaded that file, and the component is opened by its
// absolute path in that directory only.
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <stdexcept>
#include <string>

namespace brisolt::platform {

namespace {

std::string AsciiPath(const std::wstring& name) {
  std::string narrow;
  for (wchar_t c : name) {
    if (c <= 0 || c >= 0x80) throw std::runtime_error("component file name is not ASCII");
    narrow.push_back(static_cast<char>(c));
  }
  return narrow;
}

// The directory of this library's file, with its trailing "/". The loader keeps, for every
// file it loads, the absolute directory it found the file in (its origin, worked out at load
// time): a host that loaded "./libBrisoltLib.so" and then changed its working directory must
// not make the name resolve somewhere else. The file's own name in that directory is then
// resolved as before, so a link to the library finds the component beside the linked file.
std::string OwnDirectory() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OwnDirectory), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    throw ModuleLoadFailure("dladdr1(), code: 0", ELIBACC);
  }
  const std::string loadedName(info.dli_fname);
  std::string path = loadedName;
  if (loadedName.front() != '/') {
    // A relative name: the origin the loader worked out from the working directory of then.
    char origin[PATH_MAX + 1] = {};
    if (dlinfo(map, RTLD_DI_ORIGIN, origin) != 0) {
      const char* reason = dlerror();
      throw ModuleLoadFailure(std::string("dlinfo(), ") + (reason ? reason : "no origin"), ELIBACC);
    }
    if (origin[0] != '/') throw ModuleLoadFailure("dlinfo(), origin not absolute", ELIBACC);
    path = std::string(origin) + "/" + loadedName.substr(loadedName.rfind('/') + 1);
  }
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) throw ModuleLoadFailure("realpath(), code: " + std::to_string(errno), errno);
  const std::string real(resolved.get());
  return real.substr(0, real.rfind('/') + 1);
}

}  // namespace

const wchar_t* ComponentFileName() { return L"libTessaron.so"; }

ModuleHandle LoadComponentModule(const std::wstring& fileName) {
  std::string directory = OwnDirectory();
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  const std::string path = directory + AsciiPath(fileName);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    const std::string text = std::string("dlopen(), ") + (reason ? reason : path);
    // dlopen says why only in words: a file that cannot be reached keeps its own errno, a file
    // the loader read and refused (another architecture, a dependency missing) is ELIBBAD.
    const long code = access(path.c_str(), R_OK) != 0 ? errno : ELIBBAD;
    throw ModuleLoadFailure(text, code);
  }
  return module;
}

void* ResolveEntryPoint(ModuleHandle module, const char* name) { return dlsym(module, name); }

void ReleaseModule(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace brisolt::platform
