// UTF-16 and UTF-8, the component's inner text form. Unpaired surrogates and malformed UTF-8
// become U+FFFD.
#pragma once

#include <string>

namespace tessaron {

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace tessaron
