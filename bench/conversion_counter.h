// Counts the calls of the platform's two code-page conversions made by this program. The link
// wraps both functions (see CMakeLists.txt); the wrappers count and call the real ones.
#pragma once

#include <cstdint>

namespace brisolt_bench {

std::uint64_t ConversionCalls();

}  // namespace brisolt_bench
