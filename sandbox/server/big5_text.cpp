/*
 * Converts text between code page 950 and UTF-8 with iconv, using a new descriptor for each call,
 * so that no conversion state is shared between calls.
 */
#include "big5_text.h"

#include <cerrno>
#include <iconv.h>

namespace sandbox {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> Convert(const std::string& input) {
    if (!valid()) return std::nullopt;
    std::string output;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    // E2BIG only means the buffer is full: its bytes are appended and the loop goes on where in
    // stopped. For example, 3000 Chinese characters, 6000 bytes in Big5 and 9000 in UTF-8, take
    // three rounds of 1365, 1365 and 270 characters. An invalid or cut-off character gives
    // nullopt, and empty input gives an empty string.
    while (inLeft > 0) {
      char* out = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
      output.append(buffer, sizeof buffer - outLeft);
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return output;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::string> Big5ToUtf8(const std::string& big5) {
  return Converter("UTF-8", "CP950").Convert(big5);
}

std::optional<std::string> Utf8ToBig5(const std::string& utf8) {
  return Converter("CP950", "UTF-8").Convert(utf8);
}

}  // namespace sandbox
