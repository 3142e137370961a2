// BSTR on POSIX, with oleaut32's memory layout: a 4-byte length in bytes, the UTF-16 units and a
// two-byte terminator, in one malloc block; the string's address is that of its first unit.
#include "platform/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/code_page.h"

namespace brisolt::platform {

namespace {

char* BlockOf(Bstr bstr) { return static_cast<char*>(bstr) - sizeof(std::uint32_t); }

}  // namespace

Bstr MakeBstr(const std::string& narrow) {
  std::u16string wide;
  if (NarrowToWide(narrow, ComponentCodePage(), wide) != 0) throw std::runtime_error("BSTR conversion");
  const size_t bytes = wide.size() * sizeof(char16_t);
  if (bytes > UINT32_MAX - 8) throw std::bad_alloc();
  char* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
  if (block == nullptr) throw std::bad_alloc();
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, sizeof length);
  std::memcpy(block + sizeof length, wide.data(), bytes);
  std::memset(block + sizeof length + bytes, 0, sizeof(char16_t));
  return block + sizeof length;
}

std::string ReadBstr(Bstr bstr) {
  if (bstr == nullptr) return std::string();
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, BlockOf(bstr), sizeof bytes);
  std::u16string wide(bytes / sizeof(char16_t), u'\0');
  std::memcpy(wide.data(), bstr, wide.size() * sizeof(char16_t));
  std::string narrow;
  if (WideToNarrow(wide, ComponentCodePage(), narrow) != 0) throw std::runtime_error("BSTR conversion");
  return narrow;
}

void FreeBstr(Bstr bstr) {
  if (bstr != nullptr) std::free(BlockOf(bstr));
}

}  // namespace brisolt::platform
