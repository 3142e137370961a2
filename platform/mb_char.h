// The code page's part of the multi-byte text functions: which bytes form a double-byte
// character and how one is upper-cased. One implementation per platform; the algorithms that
// walk texts by these rules are shared (platform/mb_text.cpp).
#pragma once

namespace brisolt::platform {

// True when `byte` may follow a lead byte as the second byte of a double-byte character.
bool IsTrailByte(unsigned char byte);

// The upper case of the double-byte character `lead` `trail` as lead byte high and trail byte
// low, or 0 when it has none that the code page writes in two bytes.
unsigned UpperDoubleByte(unsigned char lead, unsigned char trail);

}  // namespace brisolt::platform
