// The reader of every JSON text the library receives: gateway and query-service answers and the
// signing component's replies. It is lenient where the peers are known to be (numbers and other
// bare words are kept as text, escapes are not decoded) and strict about structure.
//
// Input and output texts are code page 950; the tree holds the document converted to UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brisolt {

enum class JsonKind : std::uint8_t {
  BareScalar = 0,  // an unquoted token other than true, false and null, as written
  String = 1,      // the characters between the quotation marks, escapes kept as written
  Boolean = 2,
  Array = 3,
  Object = 4,
  Null = 5,
};

// Thrown when a value is read as a kind it is not; callers report it as an unexpected failure.
class JsonKindError : public std::runtime_error {
 public:
  JsonKindError() : std::runtime_error("JSON value of another kind") {}
};

class JsonValue {
 public:
  JsonKind Kind() const { return kind_; }
  bool IsText() const { return kind_ == JsonKind::BareScalar || kind_ == JsonKind::String; }

  // Object: the value of the first member (in document order) named exactly `name`, or null.
  const JsonValue* Find(std::string_view name) const;

  // Array elements or object members, in document order.
  size_t Count() const { return children_.size(); }
  const JsonValue& At(size_t index) const { return children_.at(index); }
  // The member name of a value that sits in an object; empty otherwise.
  std::string_view Name() const { return name_; }

  // String or bare scalar: the stored text in code page 950, trailing blanks removed (a text of
  // blanks only stays as it is), empty when the conversion fails. Throws JsonKindError otherwise.
  std::string Text() const;
  // String or bare scalar: the stored UTF-8 text exactly as parsed. Throws JsonKindError otherwise.
  std::string_view StoredText() const;
  // Boolean: its value. Throws JsonKindError otherwise.
  bool BooleanValue() const;

 private:
  friend class JsonReader;
  JsonKind kind_ = JsonKind::Null;
  bool boolean_ = false;
  std::string_view name_;
  std::string_view text_;  // points into the document's UTF-8 text
  std::vector<JsonValue> children_;
};

// A parsed document: owns the converted text and the tree whose texts point into it.
class JsonDocument {
 public:
  const JsonValue& Root() const { return *root_; }

 private:
  friend class JsonReader;
  std::unique_ptr<std::string> utf8_;
  std::unique_ptr<JsonValue> root_;
};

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

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* cursor_ = nullptr;
  const char* failure_ = nullptr;
};

}  // namespace brisolt
