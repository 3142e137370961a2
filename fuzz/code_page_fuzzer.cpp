// The code-page conversions of the JSON reader. Any bytes: no crash, the UTF-8 side is always
// well-formed, trailing blanks go, and the well-formedness check agrees with the conversion. Text made of Big5 characters that have exactly one Unicode
// mapping (and ASCII) goes to UTF-8 and back unchanged, and so does its UTF-8 form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/posix/big5_table.h"
#include "support/code_page_text.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "code page fuzzer: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

bool IsWellFormedUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) length = 1;
    else if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

void ExpectTrimmed(const std::string& text, const char* what) {
  if (!text.empty() && text.back() == ' ') Expect(text.find_first_not_of(' ') == std::string::npos, what);
  Expect(text.find('\0') == std::string::npos, "a converted text holds a NUL byte");
}

// The Big5 codes (two-byte and single high bytes) whose Unicode character maps back to them
// and to which no other code maps.
const std::vector<unsigned>& UniqueBig5Codes() {
  static const std::vector<unsigned> codes = [] {
    std::vector<unsigned> users(0x10000, 0);
    std::vector<unsigned> candidates;
    for (unsigned code = 0x80; code <= 0xFFFF; ++code) {
      if (code <= 0xFF ? brisolt::platform::IsBig5LeadByte(static_cast<unsigned char>(code))
                       : !(brisolt::platform::IsBig5LeadByte(static_cast<unsigned char>(code >> 8)) &&
                           brisolt::platform::IsBig5TrailByte(static_cast<unsigned char>(code & 0xFF)))) {
        continue;
      }
      const char16_t unit = brisolt::platform::Big5CharToUnicode(code);
      if (unit == 0) continue;
      ++users[unit];
      candidates.push_back(code);
    }
    std::vector<unsigned> unique;
    for (unsigned code : candidates) {
      const char16_t unit = brisolt::platform::Big5CharToUnicode(code);
      if (users[unit] == 1 && brisolt::platform::UnicodeToBig5Char(unit) == code) unique.push_back(code);
    }
    if (unique.size() < 13000) Fault("the Big5 table is missing (no CP950 converter on this system?)");
    return unique;
  }();
  return codes;
}

// Text of valid characters: a byte below 0x80 stands for itself (NUL left out), any other byte
// and the next pick one of the unique Big5 codes.
std::string Big5TextFrom(const std::uint8_t* data, size_t size) {
  const std::vector<unsigned>& codes = UniqueBig5Codes();
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) {
      if (data[i] != 0) text.push_back(static_cast<char>(data[i]));
      continue;
    }
    const unsigned high = (data[i] & 0x7Fu) << 8;
    const unsigned low = i + 1 < size ? data[++i] : 0u;
    const unsigned pick = high | low;
    const unsigned code = codes[pick % codes.size()];
    if (code > 0xFF) text.push_back(static_cast<char>(code >> 8));
    text.push_back(static_cast<char>(code & 0xFF));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  const std::string fromBig5 = brisolt::Cp950ToUtf8(raw);
  Expect(IsWellFormedUtf8(fromBig5), "Cp950ToUtf8 gives malformed UTF-8");
  ExpectTrimmed(fromBig5, "Cp950ToUtf8 keeps trailing blanks");
  const std::string fromUtf8 = brisolt::Utf8ToCp950(raw);
  ExpectTrimmed(fromUtf8, "Utf8ToCp950 keeps trailing blanks");
  // Whatever came out of the Big5 side is characters Big5 may lack, but never malformed UTF-8
  // once it goes back and forth again.
  Expect(IsWellFormedUtf8(brisolt::Cp950ToUtf8(fromUtf8)), "Big5 output does not convert back to UTF-8");

  std::u16string wide;
  if (brisolt::platform::NarrowToWide(raw, brisolt::platform::kCodePageBig5, wide) == 0) {
    std::string narrow;
    Expect(brisolt::platform::WideToNarrow(wide, brisolt::platform::kCodePageBig5, narrow) == 0,
           "WideToNarrow refuses what NarrowToWide made");
  }
  Expect(brisolt::platform::NarrowToWide(raw, 1, wide) != 0, "an unknown code page converts");

  // The signing check and the conversion agree: a text is well-formed exactly when converting
  // it puts no substitute in. A "?" in the wide form is either a "?" byte of the text (0x3F is
  // never a trail byte) or a substitute.
  {
    std::u16string converted;
    if (brisolt::platform::NarrowToWide(raw, brisolt::platform::kCodePageBig5, converted) == 0) {
      const auto substitutes = std::count(converted.begin(), converted.end(), u'?') - std::count(raw.begin(), raw.end(), '?');
      Expect(brisolt::platform::IsWellFormed(raw, brisolt::platform::kCodePageBig5) == (substitutes == 0),
             "IsWellFormed disagrees with the conversion's substitutes");
    }
    Expect(brisolt::platform::IsWellFormed(Big5TextFrom(data, size), brisolt::platform::kCodePageBig5),
           "text of Big5 characters counts as malformed");
    // What comes back unchanged is well-formed (a substitute never equals the bytes it
    // replaced), and characters with one code always come back.
    Expect(!brisolt::platform::ComesBackUnchanged(raw, brisolt::platform::kCodePageBig5) ||
               brisolt::platform::IsWellFormed(raw, brisolt::platform::kCodePageBig5),
           "a malformed text comes back unchanged");
    Expect(brisolt::platform::ComesBackUnchanged(Big5TextFrom(data, size), brisolt::platform::kCodePageBig5),
           "text of Big5 characters with one code each does not come back unchanged");
  }

  const std::string big5 = Big5TextFrom(data, size);
  const std::string trimmed(brisolt::TrimTrailingBlanks(big5));
  const std::string utf8 = brisolt::Cp950ToUtf8(big5);
  Expect(IsWellFormedUtf8(utf8), "valid Big5 gives malformed UTF-8");
  Expect(utf8.find("\xEF\xBF\xBD") == std::string::npos && (utf8.find('?') == std::string::npos) ==
                                                                (trimmed.find('?') == std::string::npos),
         "valid Big5 gives substitution characters");
  Expect(brisolt::Utf8ToCp950(utf8) == trimmed, "valid Big5 does not round-trip through UTF-8");
  Expect(brisolt::Cp950ToUtf8(brisolt::Utf8ToCp950(utf8)) == utf8, "UTF-8 of valid Big5 does not round-trip");
  return 0;
}
