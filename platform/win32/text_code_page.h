// The code pages of the Win32 layer's text handling: the system's, or code page 950 fixed by the
// build (BRISOLT_TEXT_CODE_PAGE), so that a build can hold to 950 on a Windows of any language.
#pragma once

#include <windows.h>

#include "brisolt_text_code_page.h"

namespace brisolt::platform {

// The multi-byte functions and the request builder: the process's ANSI code page, or the fixed.
inline UINT MultiByteCodePage() { return kFixedTextCodePage != 0 ? kFixedTextCodePage : CP_ACP; }
inline UINT MultiByteCodePageNumber() { return kFixedTextCodePage != 0 ? kFixedTextCodePage : GetACP(); }

// The locale whose upper-case mapping the multi-byte functions use: the user's, or with code
// page 950 fixed that of Chinese (Taiwan), whose ANSI code page it is.
inline LCID MultiByteLocale() {
  return kFixedTextCodePage != 0 ? MAKELCID(MAKELANGID(LANG_CHINESE_TRADITIONAL, SUBLANG_CHINESE_TRADITIONAL), SORT_DEFAULT)
                                 : LOCALE_USER_DEFAULT;
}

}  // namespace brisolt::platform
