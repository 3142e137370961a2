// The reader of every JSON text the library receives: gateway and query-service answers and the
// signing component's replies. It is lenient where the peers are known to be (numbers and other
// bare words are kept as text, escapes are not decoded) and strict about structure.
//
// Input and output texts are code page 950; the tree holds the document converted to UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_node_store.h"

namespace brisolt {

class JsonReader {
 public:
  // Deeper nesting is refused as a parse failure, so a hostile text cannot exhaust the stack.
  static constexpr int kMaxNestingDepth = 512;
  // A text may hold one value (member or element) for every kTextBytesPerValue bytes of its
  // UTF-8 form, and never fewer than kValuesAlwaysAllowed; more is refused as a parse failure.
  // Every value costs a node (40 bytes natively, 20 in the 32-bit DLL) in the tree and, while
  // its container is open, one on the reader's stack: without this, "[0,0,...]" at the
  // answer bound (4 MiB) cost some 160 MiB. Answers and replies hold a few dozen values.
  static constexpr std::size_t kTextBytesPerValue = 16;
  static constexpr std::size_t kValuesAlwaysAllowed = 16384;

  // Parses a code page 950 text whose whole content is one JSON object or array. Returns false
  // (and leaves `document` untouched) when it is not; `failure` then names the reason.
  bool Parse(std::string_view text, JsonDocument& document);
  // The same for a text that is already in the tree's UTF-8 form: Parse converts and then does
  // exactly this. Kept apart so that the reading alone can be measured and checked.
  bool ParseUtf8(std::string_view utf8, JsonDocument& document);
  const char* Failure() const { return failure_; }

 private:
  struct Failed {};
  bool ParseOwned(std::string utf8, JsonDocument& document);
  [[noreturn]] void Fail(const char* reason);
  void SkipWhiteSpace();
  void ReadArray(JsonValue& array, int depth);
  void ReadObject(JsonValue& object, int depth);
  void ReadContainer(JsonValue& value, int depth);
  void ReadScalar(JsonValue& value);
  // Counts one more value against the text's allowance; fails past it.
  void CountValue();
  std::string_view ReadString();
  // Moves the children pushed since `mark` into the node store as the children of `container`.
  void Adopt(JsonValue& container, size_t mark);

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* cursor_ = nullptr;
  const char* failure_ = nullptr;
  JsonNodeStack pending_;
  std::size_t valuesLeft_ = 0;
  JsonNodeStore* nodes_ = nullptr;
};

}  // namespace brisolt
