// Child process of the component search test: arguments are a library copy and a working
// directory to move to first. It initialises the library and reports through its exit status
// what happened: bit 0 when Brisolt_Initialize gave 0, bit 1 when the component's dependency
// was loaded, bit 2 when that dependency came from the working directory (the planted copy);
// 8 when the probe could not run.
#include <windows.h>

#include <cwchar>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "BrisoltLib.h"
#include "test_platform.h"

int main(int argc, char** argv) {
  if (argc != 3) return 8;
  try {
    void* library = brisolt_test::LoadModule(argv[1]);
    std::filesystem::current_path(argv[2]);
    auto initialize = reinterpret_cast<decltype(&Brisolt_Initialize)>(
        brisolt_test::FindSymbol(library, "Brisolt_Initialize"));
    if (initialize == nullptr) return 8;
    int outcome = initialize("PROBE") == 0 ? 1 : 0;
    if (HMODULE dependency = GetModuleHandleW(L"brisolt_dependency.dll")) {
      outcome |= 2;
      wchar_t path[MAX_PATH];
      const DWORD length = GetModuleFileNameW(dependency, path, MAX_PATH);
      const std::filesystem::path loaded(std::wstring(path, length));
      if (std::filesystem::equivalent(loaded.parent_path(), std::filesystem::current_path())) outcome |= 4;
    }
    return outcome;
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 8;
  }
}
