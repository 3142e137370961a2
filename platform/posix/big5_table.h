// The byte classes of code page 950 (Big5), shared by the POSIX conversions and text functions.
#pragma once

namespace brisolt::platform {

inline bool IsBig5LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

inline bool IsBig5TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// Code page 950 <-> one UTF-16 unit for one character; 0 where there is no mapping. Throw
// std::bad_alloc when the tables cannot be made.
char16_t Big5CharToUnicode(unsigned code);
unsigned UnicodeToBig5Char(char16_t unit);

}  // namespace brisolt::platform
