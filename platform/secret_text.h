// Texts that carry a secret (the customer's password, an OTP code, a request body holding one
// of them, the session identifier in the Login answer): every buffer they own is wiped before
// it goes back to the heap, the old buffers of their growth included, so freed memory does not
// keep them for whoever reads it next (a crash dump, a later allocation).
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brisolt {

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    OPENSSL_cleanse(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }

  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const WipingAllocator<U>&) const noexcept { return false; }
};

using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A null text argument counts as the empty text.
inline SecretText SecretArgument(const char* text) { return text != nullptr ? SecretText(text) : SecretText(); }

// Wipes what `text` holds, its whole buffer, and leaves it empty. For the std::string copies
// that other interfaces hand over (the answer text, for one).
inline void Cleanse(std::string& text) noexcept {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Wipes `text` when the scope ends, on every path.
class CleansedOnExit {
 public:
  explicit CleansedOnExit(std::string& text) noexcept : text_(text) {}
  ~CleansedOnExit() { Cleanse(text_); }
  CleansedOnExit(const CleansedOnExit&) = delete;
  CleansedOnExit& operator=(const CleansedOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace brisolt
