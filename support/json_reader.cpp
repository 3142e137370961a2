#include "support/json_reader.h"

#include "support/code_page_text.h"

namespace brisolt {

namespace {

constexpr const char* kUnexpectedTermination = "Unexpected termination";
constexpr const char* kUnexpectedSymbol = "Unexpected symbol";
constexpr const char* kSymbolsNotInPairs = "Symbols not in pairs";
constexpr const char* kTooDeep = "Nesting too deep";

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool EndsToken(char c) {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

// What an object expects next.
enum class ObjectPhase { NameOrEnd, Colon, Value, CommaOrEnd, NameAfterComma };
// Where an array stands.
enum class ArrayState { Start, AfterElement, AfterComma };

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (kind_ != JsonKind::Object) throw JsonKindError();
  for (const JsonValue& member : children_) {
    if (member.name_ == name) return &member;
  }
  return nullptr;
}

std::string JsonValue::Text() const {
  if (!IsText()) throw JsonKindError();
  return Utf8ToCp950(text_);
}

std::string_view JsonValue::StoredText() const {
  if (!IsText()) throw JsonKindError();
  return text_;
}

bool JsonValue::BooleanValue() const {
  if (kind_ != JsonKind::Boolean) throw JsonKindError();
  return boolean_;
}

void JsonReader::Fail(const char* reason) {
  failure_ = reason;
  throw Failed{};
}

void JsonReader::SkipWhiteSpace() {
  while (cursor_ != end_ && IsWhiteSpace(*cursor_)) ++cursor_;
}

bool JsonReader::Parse(std::string_view text, JsonDocument& document) {
  return ParseOwned(Cp950ToUtf8(text), document);
}

bool JsonReader::ParseUtf8(std::string_view utf8, JsonDocument& document) {
  return ParseOwned(std::string(utf8), document);
}

bool JsonReader::ParseOwned(std::string text, JsonDocument& document) {
  auto utf8 = std::make_unique<std::string>(std::move(text));
  auto root = std::make_unique<JsonValue>();
  begin_ = utf8->data();
  end_ = begin_ + utf8->size();
  cursor_ = begin_;
  failure_ = nullptr;
  try {
    SkipWhiteSpace();
    if (cursor_ == end_) Fail(kUnexpectedTermination);
    if (*cursor_ != '[' && *cursor_ != '{') Fail(kUnexpectedSymbol);
    ReadContainer(*root, 1);
    SkipWhiteSpace();
    if (cursor_ != end_) Fail(kUnexpectedSymbol);
  } catch (const Failed&) {
    return false;
  }
  document.utf8_ = std::move(utf8);
  document.root_ = std::move(root);
  return true;
}

void JsonReader::ReadContainer(JsonValue& value, int depth) {
  if (depth > kMaxNestingDepth) Fail(kTooDeep);
  if (*cursor_ == '[') {
    ReadArray(value, depth);
  } else {
    ReadObject(value, depth);
  }
}

void JsonReader::ReadObject(JsonValue& object, int depth) {
  object.kind_ = JsonKind::Object;
  ++cursor_;
  SkipWhiteSpace();
  ObjectPhase phase = ObjectPhase::NameOrEnd;
  std::string_view name;
  for (;;) {
    if (cursor_ == end_) Fail(kUnexpectedTermination);
    const char c = *cursor_;
    switch (c) {
      case ',':
        if (phase != ObjectPhase::CommaOrEnd) Fail(kUnexpectedSymbol);
        ++cursor_;
        SkipWhiteSpace();
        phase = ObjectPhase::NameAfterComma;
        break;
      case ':':
        if (phase != ObjectPhase::Colon) Fail(kUnexpectedSymbol);
        ++cursor_;
        SkipWhiteSpace();
        phase = ObjectPhase::Value;
        break;
      case '[':
      case '{': {
        if (phase != ObjectPhase::Value) Fail(kUnexpectedSymbol);
        JsonValue& member = object.children_.emplace_back();
        member.name_ = name;
        ReadContainer(member, depth + 1);
        SkipWhiteSpace();
        phase = ObjectPhase::CommaOrEnd;
        break;
      }
      case ']':
        Fail(kSymbolsNotInPairs);
      case '}':
        if (phase != ObjectPhase::NameOrEnd && phase != ObjectPhase::CommaOrEnd) Fail(kUnexpectedSymbol);
        ++cursor_;
        return;
      default:
        if (phase == ObjectPhase::NameOrEnd || phase == ObjectPhase::NameAfterComma) {
          if (c != '"') Fail(kUnexpectedSymbol);
          name = ReadString();
          SkipWhiteSpace();
          phase = ObjectPhase::Colon;
        } else if (phase == ObjectPhase::Value) {
          JsonValue& member = object.children_.emplace_back();
          member.name_ = name;
          ReadScalar(member);
          SkipWhiteSpace();
          phase = ObjectPhase::CommaOrEnd;
        } else {
          Fail(kUnexpectedSymbol);
        }
        break;
    }
  }
}

void JsonReader::ReadArray(JsonValue& array, int depth) {
  array.kind_ = JsonKind::Array;
  ++cursor_;
  SkipWhiteSpace();
  ArrayState state = ArrayState::Start;
  for (;;) {
    if (cursor_ == end_) Fail(kUnexpectedTermination);
    const char c = *cursor_;
    switch (c) {
      case ',':
        if (state != ArrayState::AfterElement) Fail(kUnexpectedSymbol);
        ++cursor_;
        SkipWhiteSpace();
        state = ArrayState::AfterComma;
        break;
      case ':':
        Fail(kUnexpectedSymbol);
      case '[':
      case '{':
        if (state == ArrayState::AfterElement) Fail(kUnexpectedSymbol);
        ReadContainer(array.children_.emplace_back(), depth + 1);
        SkipWhiteSpace();
        state = ArrayState::AfterElement;
        break;
      case ']':
        if (state == ArrayState::AfterComma) Fail(kUnexpectedSymbol);
        ++cursor_;
        return;
      case '}':
        Fail(kSymbolsNotInPairs);
      default:
        if (state == ArrayState::AfterElement) Fail(kUnexpectedSymbol);
        ReadScalar(array.children_.emplace_back());
        SkipWhiteSpace();
        state = ArrayState::AfterElement;
        break;
    }
  }
}

void JsonReader::ReadScalar(JsonValue& value) {
  if (*cursor_ == '"') {
    value.kind_ = JsonKind::String;
    value.text_ = ReadString();
    return;
  }
  const char* start = cursor_;
  while (cursor_ != end_ && !EndsToken(*cursor_)) ++cursor_;
  const char* stop = cursor_;
  while (stop != start && stop[-1] == ' ') --stop;
  const std::string_view token(start, static_cast<size_t>(stop - start));
  if (token == "true" || token == "false") {
    value.kind_ = JsonKind::Boolean;
    value.boolean_ = token == "true";
  } else if (token == "null") {
    value.kind_ = JsonKind::Null;
  } else {
    value.kind_ = JsonKind::BareScalar;
    value.text_ = token;
  }
}

// A reverse solidus escapes exactly the one character after it, so the string ends at the first
// quotation mark that is not escaped. Escapes are kept as written.
std::string_view JsonReader::ReadString() {
  const char* start = ++cursor_;
  while (cursor_ != end_) {
    const char c = *cursor_;
    if (c == '"') {
      const std::string_view text(start, static_cast<size_t>(cursor_ - start));
      ++cursor_;
      return text;
    }
    cursor_ += (c == '\\' && cursor_ + 1 != end_) ? 2 : 1;
  }
  Fail(kUnexpectedTermination);
}

}  // namespace brisolt
