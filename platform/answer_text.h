// The answer of one exchange as the Windows internet client reads it: the body stream in
// consecutive reads of a 4096-byte buffer, each read kept as text, that is up to its first NUL
// byte. Both exchanges hand the body over in pieces of whatever size the network delivered, so
// the reads are re-cut here by stream offset and the result does not depend on how the bytes
// arrived. The answer is bounded: a body longer than kMaxAnswerBytes is refused as a whole.
// It may carry the session identifier (a Login answer), so the buffers of its growth are wiped
// when they are let go; the finished text is handed over in one buffer of its own size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/secret_text.h"

namespace brisolt::platform {

// The longest answer body an exchange accepts, counted in bytes received (before the cut at
// NUL bytes). Real answers are a few hundred bytes to a few KiB. The parsed tree of an answer
// costs some 20 to 40 times its size, so 4 MiB keeps the worst answer's tree within about
// 160 MiB of a 32-bit host's 2 GiB, far from exhausting it, while staying three orders of
// magnitude above anything the services send.
constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;

class AnswerText {
 public:
  static constexpr std::size_t kReadSize = 4096;

  void Restart() noexcept {
    text_.clear();
    received_ = 0;
    usedInRead_ = 0;
    readCutAtNul_ = false;
  }

  // False, keeping nothing, once the body grows past kMaxAnswerBytes; the bytes of this piece
  // are not kept either. May throw std::bad_alloc.
  bool Append(const char* data, std::size_t size) {
    if (size > kMaxAnswerBytes - received_) {
      Refuse();
      return false;
    }
    received_ += size;
    while (size > 0) {
      if (usedInRead_ == kReadSize) {
        usedInRead_ = 0;
        readCutAtNul_ = false;
      }
      const std::size_t take = std::min(size, kReadSize - usedInRead_);
      if (!readCutAtNul_) {
        const void* nul = std::memchr(data, '\0', take);
        const std::size_t keep = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : take;
        text_.append(data, keep);
        readCutAtNul_ = nul != nullptr;
      }
      usedInRead_ += take;
      data += take;
      size -= take;
    }
    return true;
  }

  // Gives up the text read so far and keeps nothing more (an answer past the bound).
  void Refuse() noexcept {
    Restart();
    received_ = kMaxAnswerBytes;
    refused_ = true;
  }
  bool refused() const noexcept { return refused_; }

  // May throw std::bad_alloc.
  std::string Take() {
    std::string text = refused_ ? std::string() : std::string(text_.data(), text_.size());
    text_.clear();
    return text;
  }

 private:
  SecretText text_;
  std::size_t received_ = 0;
  std::size_t usedInRead_ = 0;
  bool readCutAtNul_ = false;
  bool refused_ = false;
};

}  // namespace brisolt::platform
