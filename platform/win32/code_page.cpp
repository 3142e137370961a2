// Code-page conversions on the Windows national-language functions.
#include "platform/code_page.h"

#include <windows.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/win32/text_code_page.h"

namespace brisolt::platform {

// wchar_t is the UTF-16 code unit on Windows, so UTF-16 texts are passed as they are.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

bool IsOutOfMemory(unsigned errorCode) {
  return errorCode == ERROR_NOT_ENOUGH_MEMORY || errorCode == ERROR_OUTOFMEMORY;
}

unsigned NarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide) {
  // The functions refuse a length of 0, and the empty text has an empty conversion.
  if (narrow.empty()) {
    wide.clear();
    return 0;
  }
  if (narrow.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
  const int inLength = static_cast<int>(narrow.size());
  const int length = MultiByteToWideChar(codePage, 0, narrow.data(), inLength, nullptr, 0);
  if (length == 0) return GetLastError();
  try {
    std::u16string converted(static_cast<size_t>(length), u'\0');
    if (MultiByteToWideChar(codePage, 0, narrow.data(), inLength,
                            reinterpret_cast<wchar_t*>(&converted[0]), length) == 0) {
      return GetLastError();
    }
    wide.swap(converted);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

bool IsWellFormed(std::string_view narrow, unsigned codePage) {
  if (narrow.empty()) return true;
  if (narrow.size() > INT_MAX) throw std::length_error("text too long for MultiByteToWideChar()");
  // Only counts: the same conversion as NarrowToWide, told to fail instead of substituting.
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                          nullptr, 0) != 0) {
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_NO_UNICODE_TRANSLATION) return false;
  throw std::runtime_error("MultiByteToWideChar(), code: " + std::to_string(code));
}

unsigned WideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow) {
  if (wide.empty()) {
    narrow.clear();
    return 0;
  }
  if (wide.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
  const auto* source = reinterpret_cast<const wchar_t*>(wide.data());
  const int inLength = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(codePage, 0, source, inLength, nullptr, 0, nullptr, nullptr);
  if (length == 0) return GetLastError();
  try {
    std::string converted(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, 0, source, inLength, &converted[0], length, nullptr,
                            nullptr) == 0) {
      return GetLastError();
    }
    narrow.swap(converted);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

unsigned ThreadAnsiCodePage() {
  // The number behind CP_THREAD_ACP: the ANSI code page of the thread's locale. Locales
  // without one (Unicode-only) fall back to the process's, as CP_THREAD_ACP itself does.
  DWORD codePage = 0;
  if (GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof(codePage) / sizeof(wchar_t)) == 0 ||
      codePage == 0) {
    return GetACP();
  }
  return codePage;
}

unsigned ComponentCodePage() { return kFixedTextCodePage != 0 ? kFixedTextCodePage : ThreadAnsiCodePage(); }

}  // namespace brisolt::platform
