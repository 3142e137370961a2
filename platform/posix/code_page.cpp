// Code pages on POSIX. The process's code page is 950 (Big5) here, as it is for the library's
// Windows hosts. Code page 950 is converted through two tables made once from glibc's iconv
// "CP950" converter; UTF-8 is coded directly. Malformed input is replaced, never rejected, as
// the Windows conversion functions do without flags: an invalid Big5 byte becomes "?", an
// invalid UTF-8 sequence U+FFFD, and a UTF-16 unit that Big5 lacks becomes "?" (so a character
// beyond the BMP becomes two, as on Windows).
#include "platform/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/posix/big5_table.h"

namespace brisolt::platform {

namespace {

constexpr unsigned kErrorInvalidParameter = 87;  // the system's code for an unknown code page
constexpr char16_t kReplacement = 0xFFFD;

struct Big5Tables {
  // Double-byte characters, indexed by (lead << 8) | trail; 0 where the pair is not a character.
  std::array<char16_t, 0x10000> toUnicode{};
  // Single bytes 0x80 to 0xFF that are not lead bytes; 0 where the byte is not a character.
  std::array<char16_t, 0x80> highSingle{};
  // Unicode to Big5: a one- or two-byte code; 0 where Big5 lacks the character.
  std::array<std::uint16_t, 0x10000> fromUnicode{};
};

char16_t IconvOne(iconv_t cd, const char* bytes, size_t length) {
  char in[2] = {bytes[0], length > 1 ? bytes[1] : '\0'};
  char out[8];
  char* inPtr = in;
  size_t inLeft = length;
  char* outPtr = out;
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 2) {
    return 0;
  }
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                               (static_cast<unsigned char>(out[1]) << 8));
}

// The code iconv gives for one UTF-16 unit, or 0.
std::uint16_t IconvBack(iconv_t cd, char16_t unit) {
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  unsigned char out[4];
  char* inPtr = in;
  size_t inLeft = sizeof in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
  const size_t written = sizeof out - outLeft;
  if (written == 1) return out[0];
  if (written == 2) return static_cast<std::uint16_t>((out[0] << 8) | out[1]);
  return 0;
}

std::unique_ptr<Big5Tables> MakeBig5Tables() {
  auto tables = std::make_unique<Big5Tables>();
  iconv_t cd = iconv_open("UTF-16LE", "CP950");
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t back = iconv_open("CP950", "UTF-16LE");
  if (back == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(cd);
    return nullptr;
  }
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    if (IsBig5LeadByte(static_cast<unsigned char>(byte))) continue;
    const char b = static_cast<char>(byte);
    tables->highSingle[byte - 0x80] = IconvOne(cd, &b, 1);
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsBig5TrailByte(static_cast<unsigned char>(trail))) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char16_t unit = IconvOne(cd, pair, 2);
      if (unit == 0) continue;
      const unsigned code = (lead << 8) | trail;
      tables->toUnicode[code] = unit;
      if (tables->fromUnicode[unit] == 0) {
        tables->fromUnicode[unit] = static_cast<std::uint16_t>(code);
      } else {
        // A character with two codes (A2CC and A451 for U+5341) converts back to the one that
        // iconv gives, the usual one (A451), not merely the lower.
        if (const std::uint16_t kept = IconvBack(back, unit)) tables->fromUnicode[unit] = kept;
      }
    }
  }
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char16_t unit = tables->highSingle[byte - 0x80];
    if (unit != 0 && tables->fromUnicode[unit] == 0) tables->fromUnicode[unit] = static_cast<std::uint16_t>(byte);
  }
  iconv_close(back);
  iconv_close(cd);
  return tables;
}

// Made on first use, never at load time, and kept for the life of the process. Tables that
// could not be made (memory, no converter) are not kept: the conversion fails as out of memory
// and the next one tries again, so a passing shortage never turns every Big5 text into "?".
const Big5Tables& Tables() {
  static std::atomic<const Big5Tables*> tables{nullptr};
  static std::mutex making;
  if (const Big5Tables* made = tables.load(std::memory_order_acquire)) return *made;
  std::lock_guard<std::mutex> lock(making);
  if (tables.load(std::memory_order_relaxed) == nullptr) {
    std::unique_ptr<Big5Tables> made = MakeBig5Tables();
    if (!made) throw std::bad_alloc();
    tables.store(made.release(), std::memory_order_release);
  }
  return *tables.load(std::memory_order_relaxed);
}

// The converters write through a pointer into output sized for the worst case and cut it to
// what was written: one pass over the input, no per-character growth checks. Runs of ASCII,
// which are most of every text the library converts, are copied eight bytes (or four units) at
// a time (sixteen with SSE2).
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kNonAsciiUnits = 0xFF80FF80FF80FF80ULL;

// Widens ASCII bytes from `in` while eight of them in a row are ASCII; returns how many.
size_t WidenAsciiRun(const unsigned char* in, size_t left, char16_t* out) {
  size_t done = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (left - done >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 8), _mm_unpackhi_epi8(bytes, zero));
    done += 16;
  }
#endif
  while (left - done >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in + done, sizeof word);
    if ((word & kHighBits) != 0) break;
    for (size_t k = 0; k < 8; ++k) out[done + k] = in[done + k];
    done += 8;
  }
  return done;
}

// Narrows ASCII units from `in` while four of them in a row are ASCII; returns how many.
size_t NarrowAsciiRun(const char16_t* in, size_t left, char* out) {
  size_t done = 0;
#if defined(__SSE2__)
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (left - done >= 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 8));
    const __m128i tested = _mm_and_si128(_mm_or_si128(low, high), nonAscii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(tested, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(low, high));
    done += 16;
  }
#endif
  while (left - done >= 4) {
    std::uint64_t word;
    std::memcpy(&word, in + done, sizeof word);
    if ((word & kNonAsciiUnits) != 0) break;
    for (size_t k = 0; k < 4; ++k) out[done + k] = static_cast<char>(in[done + k]);
    done += 4;
  }
  return done;
}

// How many bytes UTF-8 takes for `wide` at most: one per unit, one more from U+0080 and another
// from U+0800 (a surrogate pair is counted as six, for its four).
size_t Utf8Bound(std::u16string_view wide) {
  size_t bound = wide.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Saturating subtraction leaves a lane non-zero exactly when the unit reaches the limit.
  const __m128i below80 = _mm_set1_epi16(0x7F);
  const __m128i below800 = _mm_set1_epi16(0x7FF);
  const __m128i zero = _mm_setzero_si128();
  for (; wide.size() - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide.data() + i));
    const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, below80), zero));
    if (ascii == 0xFFFF) continue;
    const int short2 = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, below800), zero));
    // Two mask bits per unit.
    bound += static_cast<size_t>(__builtin_popcount(~ascii & 0xFFFF) + __builtin_popcount(~short2 & 0xFFFF)) / 2;
  }
#endif
  for (; i < wide.size(); ++i) bound += (wide[i] >= 0x80) + (wide[i] >= 0x800);
  return bound;
}

void Big5ToWide(std::string_view narrow, std::u16string& wide) {
  const Big5Tables& t = Tables();
  const auto* s = reinterpret_cast<const unsigned char*>(narrow.data());
  const size_t n = narrow.size();
  wide.resize(n);  // every unit takes at least one byte
  char16_t* const first = wide.data();
  char16_t* out = first;
  size_t i = 0;
  while (i < n) {
    const size_t run = WidenAsciiRun(s + i, n - i, out);
    i += run;
    out += run;
    if (i == n) break;
    const unsigned char byte = s[i];
    if (byte < 0x80) {
      *out++ = byte;
      ++i;
    } else if (IsBig5LeadByte(byte) && i + 1 < n && IsBig5TrailByte(s[i + 1])) {
      const char16_t unit = t.toUnicode[(byte << 8) | s[i + 1]];
      *out++ = unit != 0 ? unit : u'?';
      i += 2;
    } else {
      const char16_t unit = IsBig5LeadByte(byte) ? 0 : t.highSingle[byte - 0x80];
      *out++ = unit != 0 ? unit : u'?';
      ++i;
    }
  }
  wide.resize(static_cast<size_t>(out - first));
}

void WideToBig5(std::u16string_view wide, std::string& narrow) {
  const Big5Tables& t = Tables();
  const size_t n = wide.size();
  narrow.resize(n * 2);  // a unit gives one or two bytes
  char* const first = narrow.data();
  char* out = first;
  size_t i = 0;
  while (i < n) {
    const size_t run = NarrowAsciiRun(wide.data() + i, n - i, out);
    i += run;
    out += run;
    if (i == n) break;
    const char16_t unit = wide[i++];
    if (unit < 0x80) {
      *out++ = static_cast<char>(unit);
      continue;
    }
    const std::uint16_t code = t.fromUnicode[unit];
    if (code == 0) {
      *out++ = '?';
    } else if (code > 0xFF) {
      *out++ = static_cast<char>(code >> 8);
      *out++ = static_cast<char>(code & 0xFF);
    } else {
      *out++ = static_cast<char>(code);
    }
  }
  narrow.resize(static_cast<size_t>(out - first));
}

void Utf8ToWide(std::string_view narrow, std::u16string& wide) {
  const auto* s = reinterpret_cast<const unsigned char*>(narrow.data());
  const size_t n = narrow.size();
  wide.resize(n);  // every unit takes at least one byte (a pair of units takes four)
  char16_t* const first = wide.data();
  char16_t* out = first;
  size_t i = 0;
  while (i < n) {
    const size_t run = WidenAsciiRun(s + i, n - i, out);
    i += run;
    out += run;
    if (i == n) break;
    const unsigned char b = s[i];
    if (b < 0x80) {
      *out++ = b;
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in (this excludes
    // overlong forms, surrogates and values beyond U+10FFFF).
    unsigned length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, value = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, value = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      *out++ = kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool valid = true;
    for (unsigned k = 1; k < length; ++k, ++j) {
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (j >= n || s[j] < lo || s[j] > hi) {
        valid = false;
        break;
      }
      value = (value << 6) | (s[j] & 0x3F);
    }
    if (!valid) {
      // The maximal valid prefix of a sequence is replaced by one U+FFFD.
      *out++ = kReplacement;
      i = j;
      continue;
    }
    if (value >= 0x10000) {
      value -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (value >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(value);
    }
    i = j;
  }
  wide.resize(static_cast<size_t>(out - first));
}

void WideToUtf8(std::u16string_view wide, std::string& narrow) {
  const size_t n = wide.size();
  // Three bytes per unit at most (a pair of units gives four); counted closely so that a text
  // of mostly ASCII does not get three times its size.
  narrow.resize(Utf8Bound(wide));
  char* const first = narrow.data();
  char* out = first;
  size_t i = 0;
  while (i < n) {
    const size_t run = NarrowAsciiRun(wide.data() + i, n - i, out);
    i += run;
    out += run;
    if (i == n) break;
    char32_t value = wide[i];
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
        ++i;
      } else {
        value = kReplacement;  // a lone surrogate
      }
    }
    ++i;
    if (value < 0x80) {
      *out++ = static_cast<char>(value);
    } else if (value < 0x800) {
      *out++ = static_cast<char>(0xC0 | (value >> 6));
      *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (value >> 12));
      *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (value >> 18));
      *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  narrow.resize(static_cast<size_t>(out - first));
}

}  // namespace

char16_t Big5CharToUnicode(unsigned code) {
  return code < 0x80 ? static_cast<char16_t>(code) : code < 0x100 ? Tables().highSingle[code - 0x80] : Tables().toUnicode[code & 0xFFFF];
}

unsigned UnicodeToBig5Char(char16_t unit) { return unit < 0x80 ? unit : Tables().fromUnicode[unit]; }

bool IsOutOfMemory(unsigned errorCode) { return errorCode == ENOMEM; }

namespace {

// Runs the converter of `codePage` into a fresh result, which replaces `out` only on success.
template <typename In, typename Out>
unsigned ConvertWith(In in, unsigned codePage, Out& out, void (*big5)(In, Out&), void (*utf8)(In, Out&)) {
  try {
    Out result;
    if (codePage == kCodePageBig5) {
      big5(in, result);
    } else if (codePage == kCodePageUtf8) {
      utf8(in, result);
    } else {
      return kErrorInvalidParameter;
    }
    out = std::move(result);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace

unsigned NarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide) {
  return ConvertWith(narrow, codePage, wide, &Big5ToWide, &Utf8ToWide);
}

unsigned WideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow) {
  return ConvertWith(wide, codePage, narrow, &WideToBig5, &WideToUtf8);
}

bool IsWellFormed(std::string_view narrow, unsigned codePage) {
  if (codePage == kCodePageUtf8) {
    // A valid UTF-8 text comes back byte for byte; anything malformed comes back with U+FFFD
    // in its place, whose bytes the malformed input cannot have been.
    std::u16string wide;
    std::string back;
    Utf8ToWide(narrow, wide);
    WideToUtf8(wide, back);
    return back == narrow;
  }
  if (codePage != kCodePageBig5) throw std::runtime_error("unknown code page " + std::to_string(codePage));
  // Big5ToWide's rules, with a failure wherever it would put a substitute.
  const Big5Tables& t = Tables();
  const auto* s = reinterpret_cast<const unsigned char*>(narrow.data());
  const size_t n = narrow.size();
  for (size_t i = 0; i < n;) {
    const unsigned char byte = s[i];
    if (byte < 0x80) {
      ++i;
    } else if (IsBig5LeadByte(byte)) {
      if (i + 1 >= n || !IsBig5TrailByte(s[i + 1]) || t.toUnicode[(byte << 8) | s[i + 1]] == 0) return false;
      i += 2;
    } else {
      if (t.highSingle[byte - 0x80] == 0) return false;
      ++i;
    }
  }
  return true;
}

unsigned ThreadAnsiCodePage() { return kCodePageBig5; }

unsigned ComponentCodePage() { return kCodePageBig5; }

}  // namespace brisolt::platform
