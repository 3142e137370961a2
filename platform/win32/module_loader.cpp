// Loading the signing component from the directory that holds this DLL, on the Windows loader.
#include "platform/module_loader.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace brisolt::platform {
namespace {

ModuleLoadFailure SystemCallFailure(const char* call, DWORD code) {
  return ModuleLoadFailure(std::string(call) + ", code: " + std::to_string(code), static_cast<long>(code));
}

// Any address inside this DLL's code names the module that holds it.
void AddressInsideThisLibrary() {}

// Loads the module at `path`. The DLLs it imports come from its own directory, the
// application's and the system's, never from the current directory or PATH, where anyone who
// can write a file could plant one. A system without the safe search (Windows 7 before
// KB2533623) refuses those flags with ERROR_INVALID_PARAMETER: there the altered search order
// still starts at the module's directory, though the current directory and PATH then follow.
HMODULE LoadFromItsDirectory(const std::wstring& path) {
  HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // The failure keeps the text the start-up has always given for a component it cannot load.
  if (module == nullptr) throw SystemCallFailure("LoadLibraryW()", GetLastError());
  return module;
}

}  // namespace

const wchar_t* ComponentFileName() { return L"Tessaron.dll"; }

ModuleHandle LoadComponentModule(const std::wstring& fileName) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&AddressInsideThisLibrary), &self)) {
    throw SystemCallFailure("GetModuleHandleEx()", GetLastError());
  }

  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0) throw SystemCallFailure("GetModuleFileNameW()", GetLastError());
  // A full buffer means the path was cut short; its "directory" could be a parent of the real
  // one, and a component found there would be a stranger's. Refuse instead.
  if (length >= MAX_PATH) throw SystemCallFailure("GetModuleFileNameW()", ERROR_INSUFFICIENT_BUFFER);

  std::wstring full(path, length);
  const size_t slash = full.find_last_of(L"\\/");
  std::wstring directory = slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
  if (directory.empty() || (directory.back() != L'\\' && directory.back() != L'/')) directory += L'\\';

  return LoadFromItsDirectory(directory + fileName);
}

void* ResolveEntryPoint(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace brisolt::platform
