// The strings of the component's entry points: OLE automation strings (BSTR) on Windows; on
// POSIX the same layout made by this component itself (a uint32_t byte length before the UTF-16
// text, two zero bytes after it, one malloc block released with free on the prefix).
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#endif

namespace tessaron {

#ifdef _WIN32
using ComponentString = BSTR;
#else
using ComponentString = char16_t*;
#endif

// A null string reads as the empty text.
std::u16string ReadComponentString(ComponentString text);
// Null only when memory is exhausted.
ComponentString MakeComponentString(const std::u16string& text);
void FreeComponentString(ComponentString text);

}  // namespace tessaron
