/*
 * Makes, reads and frees length-prefixed UTF-16 strings whose pointer stands just after the
 * prefix, inside the malloc block. Reading and freeing both step back over the prefix, so they
 * must be given only pointers laid out this way.
 */
#include "component_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tessaron {

std::u16string ReadComponentString(ComponentString text) {
  if (!text) return {};
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof bytes, sizeof bytes);
  // The prefix counts bytes, not characters, and zeros inside the text survive.
  return std::u16string(text, bytes / sizeof(char16_t));
}

ComponentString MakeComponentString(const std::u16string& text) {
  std::uint32_t bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
  // For two characters this is 4 + 4 + 2 = 10 bytes.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof bytes + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  if (bytes) std::memcpy(block + sizeof bytes, text.data(), bytes);
  block[sizeof bytes + bytes] = 0;
  block[sizeof bytes + bytes + 1] = 0;
  return reinterpret_cast<char16_t*>(block + sizeof bytes);
}

void FreeComponentString(ComponentString text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

}  // namespace tessaron
