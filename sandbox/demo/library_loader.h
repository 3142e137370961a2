// Loading a shared library by file name and finding its functions: one small file per platform.
#pragma once

#include <string>

namespace demo {

void* OpenLibrary(const std::string& path, std::string& problem);
void* FindFunction(void* library, const char* name);
// The directory of the running program, and the library's file name there: its default
// location.
std::string ProgramDirectory();
const char* LibraryFileName();

}  // namespace demo
