// The JSON reader's conversions between code page 950 (Big5) and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace brisolt {

// Both read the text up to its first NUL byte, convert it through UTF-16 and remove trailing
// blanks (the space character only; a text of blanks only stays as it is). They give the empty
// text when the system refuses a conversion, and throw std::bad_alloc when memory runs out. A
// text of ASCII bytes only needs no conversion at all.
std::string Cp950ToUtf8(std::string_view text);
std::string Utf8ToCp950(std::string_view text);

// The text without trailing space characters, unless it holds nothing else.
std::string_view TrimTrailingBlanks(std::string_view text);

}  // namespace brisolt
