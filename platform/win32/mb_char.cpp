// The double-byte rules of the multi-byte code page (platform/win32/text_code_page.h): the
// process's ANSI code page, or the one the build fixes.
#include "platform/mb_char.h"

#include <windows.h>

#include "platform/mb_text.h"
#include "platform/win32/text_code_page.h"

namespace brisolt::platform {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(MultiByteCodePage(), byte) != FALSE; }

// The exact ranges of code page 950; for the other double-byte code pages the bytes from 0x40 on
// but 0x7F, which keeps every byte that means something to JSON out of a double-byte character.
bool IsTrailByte(unsigned char byte) {
  static const UINT codePage = MultiByteCodePageNumber();
  if (codePage == 950) return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
  return byte >= 0x40 && byte != 0x7F;
}

// Through the locale's UTF-16 mapping; only an upper case that the code page writes in two
// bytes, without substitution, counts.
unsigned UpperDoubleByte(unsigned char lead, unsigned char trail) {
  const char character[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide[2];
  if (MultiByteToWideChar(MultiByteCodePage(), MB_ERR_INVALID_CHARS, character, 2, wide, 2) != 1) return 0;
  wchar_t upper[2];
  if (LCMapStringW(MultiByteLocale(), LCMAP_UPPERCASE, wide, 1, upper, 2) != 1) return 0;
  char narrow[4];
  BOOL substituted = FALSE;
  const int bytes =
      WideCharToMultiByte(MultiByteCodePage(), 0, upper, 1, narrow, sizeof(narrow), nullptr, &substituted);
  if (bytes != 2 || substituted) return 0;
  return (static_cast<unsigned>(static_cast<unsigned char>(narrow[0])) << 8) | static_cast<unsigned char>(narrow[1]);
}

}  // namespace brisolt::platform
