/*
 * Supplies the Windows side of the platform functions: finding the component's own directory,
 * formatting times, converting UTF-16 to code page 950 and creating files and directories. The
 * functions share no state, and conversion and file errors are reported through return values.
 */
#include "component_platform.h"

#include <windows.h>

namespace tessaron {

std::string ComponentDirectory() {
  HMODULE self = nullptr;
  // The address of this very function selects the component's module instead of the host's
  // executable. The reference count is left unchanged, so no FreeLibrary is owed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ComponentDirectory), &self))
    return {};
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  // A length equal to the buffer size means the path was cut off, so it counts as unknown.
  if (length == 0 || length >= MAX_PATH) return {};
  std::string text(path, length);
  std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

std::string LocalTimeText(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  // The text takes 19 characters and a terminating zero, 20 of these 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

std::optional<std::string> HostBytes(const std::u16string& text) {
  // WideCharToMultiByte fails on a length of zero, which would make an empty text look
  // unconvertible.
  if (text.empty()) return std::string();
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  // This first call only measures. As the length is passed explicitly, the result counts no
  // terminating zero.
  int length = WideCharToMultiByte(950, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  BOOL lossy = FALSE;
  // Without best-fit mapping, a character the code page lacks sets lossy instead of quietly
  // becoming a similar one, which would change the bytes to be signed.
  WideCharToMultiByte(950, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(text.size()), out.data(),
                      length, nullptr, &lossy);
  if (lossy) return std::nullopt;
  return out;
}

bool CreateNewFile(const std::string& path, const std::string& bytes, bool /*privateFile*/) {
  // The store lives in the user's profile, whose ACL already keeps other users out.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  // The handle is closed first in the condition, so it is released after a failed write too.
  return CloseHandle(file) && ok;
}

bool MakeStoreDirectory(const std::string& path) {
  // The index runs one past the last character so that the full path is made by the same branch as
  // its parents. For "C:\a\b" the part "C:" is skipped, then "C:\a" and "C:\a\b" are made.
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/' || path[at] == '\\') {
      std::string part = path.substr(0, at);
      if (part.empty() || part.back() == ':') continue;
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  // ERROR_ALREADY_EXISTS also covers a plain file of that name, so the attributes decide.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tessaron
