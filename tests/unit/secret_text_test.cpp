// A secret text leaves nothing of itself in the memory the string object occupied once it is
// destroyed: a short one lives there, in the string's own small buffer, and a long one leaves
// the short texts it held before. The heap blocks are the wiping allocator's (see the freed-
// secrets test).
#include "platform/secret_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace brisolt {
namespace {

constexpr char kCode[] = "491827";         // an OTP code
constexpr char kPassword[] = "pw-7Hk2q9Lx4Zw";  // a password that fills the small buffer

// Any four bytes of the secret in a row: a string's own fields overwrite part of an earlier
// short text and leave the rest.
bool Holds(const unsigned char* memory, std::size_t size, const char* secret) {
  const std::string_view bytes(reinterpret_cast<const char*>(memory), size);
  const std::string_view text(secret);
  for (std::size_t at = 0; at + 4 <= text.size(); ++at)
    if (bytes.find(text.substr(at, 4)) != std::string_view::npos) return true;
  return false;
}

TEST(SecretTextTest, NothingOfTheTextStaysWhereTheStringWas) {
  const std::string longText(100, 'x');
  const struct {
    const char* name;
    std::function<void(SecretText& first, SecretText& second)> use;
  } cases[] = {
      {"a short text", [](SecretText& first, SecretText&) { first = kPassword; }},
      {"a short text moved into another string",
       [](SecretText& first, SecretText& second) {
         first = kPassword;
         second = std::move(first);
       }},
      {"a short text moved out at construction",
       [](SecretText& first, SecretText& second) {
         first = kCode;
         SecretText taken(std::move(first));
         second = taken;
       }},
      {"a short text grown onto the heap",
       [&longText](SecretText& first, SecretText&) {
         first = kPassword;
         first += longText;
       }},
      {"a short text given a heap text's buffer",
       [&longText](SecretText& first, SecretText& second) {
         first = kCode;
         second = SecretText(longText.c_str());
         first = std::move(second);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(SecretText) unsigned char memory[2 * sizeof(SecretText)];
    auto* first = new (memory) SecretText;
    auto* second = new (memory + sizeof(SecretText)) SecretText;
    c.use(*first, *second);
    first->~SecretText();
    second->~SecretText();
    EXPECT_FALSE(Holds(memory, sizeof memory, kPassword));
    EXPECT_FALSE(Holds(memory, sizeof memory, kCode));
  }
}

}  // namespace
}  // namespace brisolt
