// Multi-byte text functions of the process's ANSI code page: a lead byte and its trail byte are
// one character, so no byte of a double-byte character is ever taken on its own.
#include "platform/mb_text.h"

#include <windows.h>

namespace brisolt::platform {
namespace {

size_t CharacterLength(std::string_view text, size_t at) { return CharacterLengthAt(text, at); }

// A byte that may follow a lead byte: the exact ranges of code page 950; for the other
// double-byte code pages the bytes from 0x40 on but 0x7F, which keeps every byte that means
// something to JSON out of a double-byte character.
bool IsTrailByte(unsigned char byte) {
  static const UINT codePage = GetACP();
  if (codePage == 950) return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
  return byte >= 0x40 && byte != 0x7F;
}

// The value by which _mbscmp orders a character: lead byte high, trail byte low.
unsigned CharacterValue(std::string_view text, size_t at, size_t length) {
  const unsigned first = static_cast<unsigned char>(text[at]);
  return length == 2 ? (first << 8) | static_cast<unsigned char>(text[at + 1]) : first;
}

bool IsSpaceByte(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The upper case of one double-byte character through the locale's UTF-16 mapping, or the
// character itself when it has none that the code page can write in two bytes.
void AppendUpperDoubleByte(std::string_view character, std::string& out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character.data(), 2, wide, 2);
  if (units == 1) {
    wchar_t upper[2];
    if (LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide, 1, upper, 2) == 1) {
      char narrow[4];
      BOOL substituted = FALSE;
      const int bytes = WideCharToMultiByte(CP_ACP, 0, upper, 1, narrow, sizeof(narrow), nullptr,
                                            &substituted);
      if (bytes == 2 && !substituted) {
        out.append(narrow, 2);
        return;
      }
    }
  }
  out.append(character);
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

size_t CharacterLengthAt(std::string_view text, size_t at) {
  return at + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[at])) &&
                 IsTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

std::string ToUpperMb(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterLength(text, at);
    if (length == 2) {
      AppendUpperDoubleByte(text.substr(at, 2), upper);
    } else {
      const char c = text[at];
      upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    at += length;
  }
  return upper;
}

int CompareMb(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t lengthA = CharacterLength(a, i);
    const size_t lengthB = CharacterLength(b, j);
    const unsigned valueA = CharacterValue(a, i, lengthA);
    const unsigned valueB = CharacterValue(b, j, lengthB);
    if (valueA != valueB) return valueA < valueB ? -1 : 1;
    i += lengthA;
    j += lengthB;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

size_t FindMb(std::string_view text, std::string_view needle, size_t from) {
  for (size_t at = 0; at <= text.size();) {
    if (at >= from && text.size() - at >= needle.size() &&
        text.compare(at, needle.size(), needle) == 0) {
      return at;
    }
    if (at == text.size()) break;
    at += CharacterLength(text, at);
  }
  return std::string_view::npos;
}

std::string TrimMb(std::string_view text) {
  // Only single-byte characters can be white space; the end is found by walking characters
  // from the start, so a trail byte is never mistaken for one.
  size_t begin = 0;
  while (begin < text.size() && IsSpaceByte(static_cast<unsigned char>(text[begin]))) ++begin;
  size_t end = begin;
  for (size_t at = begin; at < text.size();) {
    const size_t length = CharacterLength(text, at);
    if (length == 2 || !IsSpaceByte(static_cast<unsigned char>(text[at]))) end = at + length;
    at += length;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace brisolt::platform
