// Multi-byte text functions of code page 950, the process's code page on POSIX.
#include "platform/mb_text.h"

#include <locale.h>
#include <wctype.h>

#include "platform/posix/big5_table.h"

namespace brisolt::platform {

namespace {

size_t CharLength(std::string_view text, size_t i) { return CharacterLengthAt(text, i); }

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unicode's upper-case mapping, from the C.UTF-8 locale that glibc always has.
char16_t UnicodeUpper(char16_t unit) {
  // Created on the first call and kept for the life of the process; if that fails, every character
  // stays as it is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return unit;
  const wint_t upper = towupper_l(unit, utf8);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return IsBig5LeadByte(byte); }

// A lead byte at the end of the text, or one without a valid trail byte, counts as a single byte,
// so a walk by these lengths never steps past the end.
size_t CharacterLengthAt(std::string_view text, size_t at) {
  return at + 1 < text.size() && IsBig5LeadByte(static_cast<unsigned char>(text[at])) &&
                 IsBig5TrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

// The result has as many bytes as the input, since a pair is only ever replaced by another pair.
std::string ToUpperMb(std::string_view text) {
  std::string upper(text);
  for (size_t i = 0; i < upper.size();) {
    const auto byte = static_cast<unsigned char>(upper[i]);
    if (CharLength(upper, i) == 1) {
      if (byte >= 'a' && byte <= 'z') upper[i] = static_cast<char>(byte - 'a' + 'A');
      ++i;
      continue;
    }
    const unsigned code = (byte << 8) | static_cast<unsigned char>(upper[i + 1]);
    const char16_t unit = Big5CharToUnicode(code);
    if (unit != 0) {
      const unsigned upperCode = UnicodeToBig5Char(UnicodeUpper(unit));
      // A result of 0xFF or less would not fill two bytes, so the original pair stays.
      if (upperCode > 0xFF) {
        upper[i] = static_cast<char>(upperCode >> 8);
        upper[i + 1] = static_cast<char>(upperCode & 0xFF);
      }
    }
    i += 2;
  }
  return upper;
}

// Orders by character code, not by linguistic rules: 'a' (0x61) sorts before the pair 0xA4 0x40,
// compared as 0xA440. When one text is a prefix of the other, the shorter sorts first.
int CompareMb(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t la = CharLength(a, i), lb = CharLength(b, j);
    const unsigned ca = la == 2 ? (static_cast<unsigned char>(a[i]) << 8) | static_cast<unsigned char>(a[i + 1])
                                : static_cast<unsigned char>(a[i]);
    const unsigned cb = lb == 2 ? (static_cast<unsigned char>(b[j]) << 8) | static_cast<unsigned char>(b[j + 1])
                                : static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Matches start only on character boundaries. A `from` inside a pair moves on to the next
// character: 1 becomes 2 when the text opens with a pair.
size_t FindMb(std::string_view text, std::string_view needle, size_t from) {
  size_t i = 0;
  while (i < from && i < text.size()) i += CharLength(text, i);
  for (; i <= text.size(); i += (i < text.size() ? CharLength(text, i) : 1)) {
    // At i == text.size() the substring is empty, so only an empty needle matches there.
    if (text.substr(i, needle.size()) == needle) return i;
    if (i == text.size()) break;
  }
  return std::string::npos;
}

std::string TrimMb(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  // Trailing white space is found by walking characters, so that a trail byte is never taken
  // for a single-byte character.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    const size_t length = CharLength(text, i);
    // The end moves past each character that is not white space, so inner spaces stay: " a b "
    // gives begin 1, end 4 and "a b". With white space alone, end stays at begin and the result is
    // empty.
    if (length == 2 || !IsSpace(static_cast<unsigned char>(text[i]))) end = i + length;
    i += length;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace brisolt::platform
