// Loading the signing component from the directory that holds this DLL, on the Windows loader.
#include "platform/module_loader.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace brisolt::platform {
namespace {

std::runtime_error SystemCallFailure(const char* call, DWORD code) {
  return std::runtime_error(std::string(call) + ", code: " + std::to_string(code));
}

// Any address inside this DLL's code names the module that holds it.
void AddressInsideThisLibrary() {}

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

  HMODULE component = LoadLibraryW((directory + fileName).c_str());
  if (component == nullptr) throw SystemCallFailure("LoadLibraryW()", GetLastError());
  return component;
}

void* ResolveEntryPoint(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace brisolt::platform
