// UTF-8 and UTF-16 conversions for the double's control interface (tests speak UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace tessaron_double {

// Malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace tessaron_double
