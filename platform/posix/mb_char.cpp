// The double-byte rules of code page 950, the process's code page on POSIX.
#include "platform/mb_char.h"

#include <locale.h>
#include <wctype.h>

#include "platform/mb_text.h"
#include "platform/posix/big5_table.h"

namespace brisolt::platform {

namespace {

// Unicode's upper-case mapping, from the C.UTF-8 locale that glibc always has.
char16_t UnicodeUpper(char16_t unit) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return unit;
  const wint_t upper = towupper_l(unit, utf8);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return IsBig5LeadByte(byte); }

bool IsTrailByte(unsigned char byte) { return IsBig5TrailByte(byte); }

unsigned UpperDoubleByte(unsigned char lead, unsigned char trail) {
  const char16_t unit = Big5CharToUnicode((static_cast<unsigned>(lead) << 8) | trail);
  if (unit == 0) return 0;
  const unsigned upper = UnicodeToBig5Char(UnicodeUpper(unit));
  return upper > 0xFF ? upper : 0;
}

}  // namespace brisolt::platform
