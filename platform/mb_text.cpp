// The multi-byte text functions, written once over the code page's rules of platform/mb_char.h:
// a lead byte and its trail byte are one character, so no byte of a double-byte character is
// ever taken on its own.
#include "platform/mb_text.h"

#include "platform/mb_char.h"

namespace brisolt::platform {

namespace {

// The value by which the multi-byte comparison orders a character: lead byte high, trail byte
// low.
unsigned CharacterValue(std::string_view text, size_t at, size_t length) {
  const unsigned first = static_cast<unsigned char>(text[at]);
  return length == 2 ? (first << 8) | static_cast<unsigned char>(text[at + 1]) : first;
}

}  // namespace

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
    const size_t length = CharacterLengthAt(text, at);
    if (length == 2) {
      const unsigned mapped =
          UpperDoubleByte(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(text[at + 1]));
      if (mapped != 0) {
        upper += static_cast<char>(mapped >> 8);
        upper += static_cast<char>(mapped & 0xFF);
      } else {
        upper.append(text.substr(at, 2));
      }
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
    const size_t lengthA = CharacterLengthAt(a, i);
    const size_t lengthB = CharacterLengthAt(b, j);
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
    if (at >= from && text.size() - at >= needle.size() && text.compare(at, needle.size(), needle) == 0) {
      return at;
    }
    if (at == text.size()) break;
    at += CharacterLengthAt(text, at);
  }
  return std::string_view::npos;
}

std::string TrimMb(std::string_view text) {
  // Only single-byte characters can be white space; the end is found by walking characters
  // from the start, so a trail byte is never mistaken for one.
  size_t begin = 0;
  while (begin < text.size() && IsSpaceByte(text[begin])) ++begin;
  size_t end = begin;
  for (size_t at = begin; at < text.size();) {
    const size_t length = CharacterLengthAt(text, at);
    if (length == 2 || !IsSpaceByte(text[at])) end = at + length;
    at += length;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace brisolt::platform
