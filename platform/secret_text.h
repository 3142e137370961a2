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

// A string keeps a short text (up to 15 bytes here: typical passwords, every OTP code) in a
// small buffer of its own instead of the heap, where the allocator never sees it: that buffer
// is wiped too, whenever the text is destroyed.
class SecretText : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
 public:
  using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
  using Base::Base;
  SecretText() noexcept = default;
  SecretText(const SecretText&) = default;
  // A moved text leaves its short buffer as it was: its own destruction wipes it.
  SecretText(SecretText&&) noexcept = default;
  SecretText& operator=(const SecretText&) = default;
  SecretText& operator=(SecretText&&) = default;
  ~SecretText() { WipeAll(); }

 private:
  // The text's buffer, then the string's small buffer: a text on the heap has left earlier
  // short texts in the small buffer's bytes that the heap's address and capacity do not cover.
  void WipeAll() noexcept {
    OPENSSL_cleanse(data(), capacity());
    clear();
    shrink_to_fit();  // back into the small buffer: the heap block is wiped as it is freed
    OPENSSL_cleanse(data(), capacity() + 1);
  }
};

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
