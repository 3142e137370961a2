// POSIX layout of the component's strings: [uint32 byte length][UTF-16 units][0x0000], one
// malloc block, released with free() on the address of the prefix.
#include "bstr_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace tessaron_double {

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);

unsigned char* PrefixOf(const char16_t* bstr) {
  return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(bstr)) - kPrefixBytes;
}

}  // namespace

Bstr AllocBstr(const std::u16string& units) {
  const std::size_t textBytes = units.size() * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + textBytes + sizeof(char16_t)));
  if (block == nullptr) std::abort();
  const auto length = static_cast<std::uint32_t>(textBytes);
  std::memcpy(block, &length, kPrefixBytes);
  if (textBytes != 0) std::memcpy(block + kPrefixBytes, units.data(), textBytes);
  std::memset(block + kPrefixBytes + textBytes, 0, sizeof(char16_t));
  return reinterpret_cast<Bstr>(block + kPrefixBytes);
}

void FreeBstr(Bstr bstr) {
  if (bstr != nullptr) std::free(PrefixOf(bstr));
}

BstrInspection InspectBstr(const char16_t* bstr) {
  BstrInspection seen;
  if (bstr == nullptr) return seen;
  std::memcpy(&seen.prefixBytes, PrefixOf(bstr), kPrefixBytes);
  for (const char16_t* p = bstr; *p != 0; ++p) seen.units.push_back(*p);
  const std::size_t textBytes = seen.units.size() * sizeof(char16_t);
  // malloc_usable_size also tells (under the sanitizers, loudly) when the prefix address is
  // not the start of a heap block.
  const std::size_t usable = malloc_usable_size(PrefixOf(bstr));
  seen.layoutConsistent = seen.prefixBytes == textBytes &&
                          usable >= kPrefixBytes + textBytes + sizeof(char16_t);
  return seen;
}

}  // namespace tessaron_double
