// The round trip through UTF-16, on either platform's conversions.
#include "platform/code_page.h"

#include <new>
#include <stdexcept>
#include <string>

namespace brisolt::platform {

namespace {

// Memory shortage is tested first so that it keeps its own exception type; every other nonzero
// code becomes a runtime_error naming the failed step.
void Check(unsigned code, const char* what) {
  if (code == 0) return;
  if (IsOutOfMemory(code)) throw std::bad_alloc();
  throw std::runtime_error(std::string(what) + ", code: " + std::to_string(code));
}

}  // namespace

bool ComesBackUnchanged(std::string_view narrow, unsigned codePage) {
  std::u16string wide;
  Check(NarrowToWide(narrow, codePage, wide), "conversion to UTF-16");
  std::string back;
  Check(WideToNarrow(wide, codePage, back), "conversion from UTF-16");
  // Malformed input raises no error above, because the conversions substitute characters, so only
  // this comparison can expose it.
  return back == narrow;
}

}  // namespace brisolt::platform
