// Loading the signing component from the library's own directory.
#pragma once

#include <stdexcept>
#include <string>

// The calling convention of the component's entry points: the caller removes the arguments.
#if defined(_WIN32) && !defined(_WIN64)
#define BRISOLT_COMPONENT_CALL __cdecl
#else
#define BRISOLT_COMPONENT_CALL
#endif

namespace brisolt::platform {

using ModuleHandle = void*;

// The component's file name on this platform, without a directory.
const wchar_t* ComponentFileName();

// A module that could not be loaded: the failing system call's text (for example
// "LoadLibraryW(), code: 126") and the system's code for it (the last-error value on Windows;
// on POSIX errno's ENOENT or EACCES for a file that cannot be reached, ELIBBAD for one the
// loader refused).
class ModuleLoadFailure : public std::runtime_error {
 public:
  ModuleLoadFailure(const std::string& text, long code) : std::runtime_error(text), code_(code) {}
  long code() const noexcept { return code_; }

 private:
  long code_;
};

// Loads `fileName` from the directory that holds this library's own file, never from the
// system's search path; the module's own dependencies are not looked for in the current
// directory or on PATH either. Throws ModuleLoadFailure when the module cannot be loaded.
ModuleHandle LoadComponentModule(const std::wstring& fileName);

// The address of an exported symbol, or null when the module does not export it.
void* ResolveEntryPoint(ModuleHandle module, const char* name);

void ReleaseModule(ModuleHandle module);

}  // namespace brisolt::platform
