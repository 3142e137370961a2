#include "support/code_page_text.h"

#include <cstring>

#include "platform/code_page.h"

namespace brisolt {

namespace {

std::string_view UpToFirstNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string Convert(std::string_view text, unsigned from, unsigned to) {
  text = UpToFirstNul(text);
  if (IsAscii(text)) return std::string(TrimTrailingBlanks(text));
  std::u16string wide;
  if (platform::NarrowToWide(text, from, wide) != 0) return std::string();
  std::string narrow;
  if (platform::WideToNarrow(wide, to, narrow) != 0) return std::string();
  narrow.resize(TrimTrailingBlanks(UpToFirstNul(narrow)).size());
  return narrow;
}

}  // namespace

std::string_view TrimTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? text : text.substr(0, last + 1);
}

std::string Cp950ToUtf8(std::string_view text) {
  return Convert(text, platform::kCodePageBig5, platform::kCodePageUtf8);
}

std::string Utf8ToCp950(std::string_view text) {
  return Convert(text, platform::kCodePageUtf8, platform::kCodePageBig5);
}

}  // namespace brisolt
