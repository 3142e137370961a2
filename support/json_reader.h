// The reader of every JSON text the library receives: gateway and query-service answers and the
// signing component's replies. It is lenient where the peers are known to be (numbers and other
// bare words are kept as text, escapes are not decoded) and strict about structure.
//
// Input and output texts are code page 950; the tree holds the document converted to UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "support/json_node_store.h"

namespace brisolt {

class JsonReader {
 public:
  // Deeper nesting is refused as a parse failure, so a hostile text cannot exhaust the stack.
  static constexpr int kMaxNestingDepth = 512;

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
  std::string_view ReadString();
  // Moves the children pushed since `mark` into the node store as the children of `container`.
  void Adopt(JsonValue& container, size_t mark);

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* cursor_ = nullptr;
  const char* failure_ = nullptr;
  JsonNodeStack pending_;
  JsonNodeStore* nodes_ = nullptr;
};

}  // namespace brisolt
