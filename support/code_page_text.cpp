#include "support/code_page_text.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/code_page.h"

namespace brisolt {

namespace {

std::string_view UpToFirstNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

// Eight bytes at a time, in blocks of 32 so that the loop has one branch per block.
bool IsAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = text.data();
  size_t left = text.size();
  while (left >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
    p += 32;
    left -= 32;
  }
  for (; left != 0; ++p, --left) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// A conversion the system refuses gives the empty text; one that ran out of memory is the
// caller's failure, so that a text is never taken for empty because memory was short.
bool Failed(unsigned errorCode) {
  if (errorCode != 0 && platform::IsOutOfMemory(errorCode)) throw std::bad_alloc();
  return errorCode != 0;
}

std::string Convert(std::string_view text, unsigned from, unsigned to) {
  text = UpToFirstNul(text);
  if (IsAscii(text)) return std::string(TrimTrailingBlanks(text));
  std::u16string wide;
  if (Failed(platform::NarrowToWide(text, from, wide))) return std::string();
  std::string narrow;
  if (Failed(platform::WideToNarrow(wide, to, narrow))) return std::string();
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
