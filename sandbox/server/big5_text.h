// The library writes its requests in code page 950 (Big5); the sandbox works in UTF-8 inside and
// converts at the edge. Hash keys are computed over the library's own bytes, so the values that
// go into a hash are converted back before hashing.
#pragma once

#include <optional>
#include <string>

namespace sandbox {

// nullopt when the bytes are not valid in the source code page.
std::optional<std::string> Big5ToUtf8(const std::string& big5);
std::optional<std::string> Utf8ToBig5(const std::string& utf8);

}  // namespace sandbox
