// Loading the component on POSIX: the library's own file is found from an address inside it,
// and the component is opened by its absolute path in that directory only.
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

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

// The directory of this library's file, with its trailing "/".
std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
    throw std::runtime_error("dladdr(), code: 0");
  }
  // The name is as the loader was given it, possibly relative: make it absolute.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
  if (!resolved) throw std::runtime_error("realpath(), code: " + std::to_string(errno));
  std::string path(resolved.get());
  return path.substr(0, path.rfind('/') + 1);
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
    throw std::runtime_error(std::string("dlopen(), ") + (reason ? reason : path));
  }
  return module;
}

void* ResolveEntryPoint(ModuleHandle module, const char* name) { return dlsym(module, name); }

void ReleaseModule(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace brisolt::platform
