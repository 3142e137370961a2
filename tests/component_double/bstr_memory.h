// The component's string type, made and inspected the way the component's platform does it.
// The POSIX layout (4-byte byte-length prefix, UTF-16 units, two-byte terminator, one malloc
// block) lives in bstr_memory_posix.cpp; a Windows build puts SysAllocStringLen behind the same
// functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaron_double {

using Bstr = char16_t*;

// A new string holding `units`; never null (aborts when memory runs out, as a test double may).
Bstr AllocBstr(const std::u16string& units);

void FreeBstr(Bstr bstr);

// What a string handed in by the library looks like, read without trusting its prefix more
// than needed.
struct BstrInspection {
  std::u16string units;     // the code units up to the first zero unit
  std::uint32_t prefixBytes = 0;
  bool layoutConsistent = false;  // prefix == 2 * units, even, terminated, in an allocated block
};

BstrInspection InspectBstr(const char16_t* bstr);

}  // namespace tessaron_double
