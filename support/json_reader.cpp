/*
 * Builds a tree of JsonValue nodes in one forward pass of cursor_ over an owned UTF-8 copy of the
 * text. ReadContainer, ReadArray and ReadObject call each other for nested containers; a finished
 * child waits on pending_ until its container closes, when Adopt copies it and its siblings into
 * the node store. Names and texts are views into the copy, so copy, store and root go to the
 * document together, once the whole text is accepted. Every refusal goes through Fail, whose
 * exception ParseOwned turns into false.
 */
#include "support/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/mb_text.h"
#include "support/code_page_text.h"

namespace brisolt {

namespace {

constexpr const char* kUnexpectedTermination = "Unexpected termination";
constexpr const char* kUnexpectedSymbol = "Unexpected symbol";
constexpr const char* kSymbolsNotInPairs = "Symbols not in pairs";
constexpr const char* kTooDeep = "Nesting too deep";
constexpr const char* kTooManyValues = "Too many values";

// The characters that end a bare token: , : [ ] { }
struct TokenEnds {
  bool ends[256] = {};
  constexpr TokenEnds() {
    for (unsigned char c : {',', ':', '[', ']', '{', '}'}) ends[c] = true;
  }
};
constexpr TokenEnds kTokenEnds;

// The cast matters where char is signed: a UTF-8 byte from 0x80 up would otherwise give a negative
// index.
bool EndsToken(char c) { return kTokenEnds.ends[static_cast<unsigned char>(c)]; }

// The first quotation mark or reverse solidus in [from, to), or `to`. Eight bytes at a time:
// strings are mostly plain text between their quotation marks.
const char* FindQuoteOrEscape(const char* from, const char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  constexpr std::uint64_t kQuotes = kOnes * '"';
  constexpr std::uint64_t kEscapes = kOnes * '\\';
  while (to - from >= 8) {
    std::uint64_t word;
    // memcpy, because `from` may stand at any alignment.
    std::memcpy(&word, from, sizeof word);
    // The exclusive or turns a matching byte into zero: 0x22 ^ 0x22 = 0, and 0 - 1 sets the high
    // bit, while 'A' gives 0x63, then 0x62, with that bit clear. On a match `from` stays at the
    // start of the word for the byte loop, which also reads the last bytes when fewer than eight
    // are left.
    const std::uint64_t quotes = word ^ kQuotes;
    const std::uint64_t escapes = word ^ kEscapes;
    // A byte of zero in either marks a match (the classic test; it can only err towards a
    // match, which the byte loop below then settles).
    if ((((quotes - kOnes) & ~quotes) | ((escapes - kOnes) & ~escapes)) & kHighs) break;
    from += 8;
  }
  while (from != to && *from != '"' && *from != '\\') ++from;
  return from;
}

// What an object expects next.
enum class ObjectPhase { NameOrEnd, Colon, Value, CommaOrEnd, NameAfterComma };
// Where an array stands.
enum class ArrayState { Start, AfterElement, AfterComma };

}  // namespace

void JsonReader::Fail(const char* reason) {
  failure_ = reason;
  throw Failed{};
}

void JsonReader::SkipWhiteSpace() {
  while (cursor_ != end_ && platform::IsSpaceByte(*cursor_)) ++cursor_;
}

bool JsonReader::Parse(std::string_view text, JsonDocument& document) {
  return ParseOwned(Cp950ToUtf8(text), document);
}

// The tree points into the copy made here, so the caller's text need not outlive the call.
bool JsonReader::ParseUtf8(std::string_view utf8, JsonDocument& document) {
  return ParseOwned(std::string(utf8), document);
}

bool JsonReader::ParseOwned(std::string text, JsonDocument& document) {
  // The string object sits on the heap so that moving the pointer into the document leaves its
  // characters in place. A text as short as "[1]" may be stored inside the object itself, and
  // moving the string would then break the views.
  OwnedText utf8(new std::string(std::move(text)));
  JsonValue root;
  JsonNodeStore nodes(utf8->size());
  begin_ = utf8->data();
  end_ = begin_ + utf8->size();
  cursor_ = begin_;
  failure_ = nullptr;
  // A parse that failed midway leaves its children here; they point into storage that is gone.
  pending_.Truncate(0);
  // With 16 bytes per value, the length decides only above 262144 bytes: 1600000 bytes allow
  // 100000 values, 160 bytes still 16384.
  valuesLeft_ = std::max(kValuesAlwaysAllowed, utf8->size() / kTextBytesPerValue);
  pending_.LimitTo(valuesLeft_);
  nodes_ = &nodes;
  try {
    SkipWhiteSpace();
    if (cursor_ == end_) Fail(kUnexpectedTermination);
    if (*cursor_ != '[' && *cursor_ != '{') Fail(kUnexpectedSymbol);
    ReadContainer(root, 1);
    SkipWhiteSpace();
    if (cursor_ != end_) Fail(kUnexpectedSymbol);
  } catch (const Failed&) {
    nodes_ = nullptr;
    return false;
  }
  nodes_ = nullptr;
  document.utf8_ = std::move(utf8);
  document.nodes_ = std::move(nodes);
  document.root_ = root;
  return true;
}

// Called before a value is read, so the limit strikes before the node costs anything. The root is
// not counted: "[[1],2]" uses three.
void JsonReader::CountValue() {
  if (valuesLeft_ == 0) Fail(kTooManyValues);
  --valuesLeft_;
}

// In "[1,[2,3]]" the inner array has mark 1; at its end the stack holds 3 nodes, 2 are kept and
// the size drops back to 1. The inner array is then pushed itself, and the outer one adopts 2.
// Copying a node leaves its own children where they are, already in the store.
void JsonReader::Adopt(JsonValue& container, size_t mark) {
  const size_t count = pending_.Size() - mark;
  container.size_ = count;
  container.payload_.children = count == 0 ? nullptr : nodes_->Keep(pending_.From(mark), count);
  pending_.Truncate(mark);
}

// Expects cursor_ on the opening bracket. The root has depth 1, so 512 levels pass and the 513th
// is refused.
void JsonReader::ReadContainer(JsonValue& value, int depth) {
  if (depth > kMaxNestingDepth) Fail(kTooDeep);
  if (*cursor_ == '[') {
    ReadArray(value, depth);
  } else {
    ReadObject(value, depth);
  }
}

// The phase runs NameOrEnd, Colon, Value, CommaOrEnd. NameAfterComma differs from NameOrEnd only
// in refusing the closing brace: "{}" is accepted, a comma right before the brace is not.
void JsonReader::ReadObject(JsonValue& object, int depth) {
  object.kind_ = JsonKind::Object;
  const size_t mark = pending_.Size();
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
        CountValue();
        // Kept off pending_ until complete, since its own children are pushed there first and must
        // lie above the mark of its own container.
        JsonValue member;
        member.name_ = name;
        ReadContainer(member, depth + 1);
        pending_.Push(member);
        SkipWhiteSpace();
        phase = ObjectPhase::CommaOrEnd;
        break;
      }
      case ']':
        Fail(kSymbolsNotInPairs);
      case '}':
        if (phase != ObjectPhase::NameOrEnd && phase != ObjectPhase::CommaOrEnd) Fail(kUnexpectedSymbol);
        ++cursor_;
        Adopt(object, mark);
        return;
      default:
        if (phase == ObjectPhase::NameOrEnd || phase == ObjectPhase::NameAfterComma) {
          if (c != '"') Fail(kUnexpectedSymbol);
          name = ReadString();
          SkipWhiteSpace();
          phase = ObjectPhase::Colon;
        } else if (phase == ObjectPhase::Value) {
          CountValue();
          JsonValue member;
          member.name_ = name;
          ReadScalar(member);
          pending_.Push(member);
          SkipWhiteSpace();
          phase = ObjectPhase::CommaOrEnd;
        } else {
          Fail(kUnexpectedSymbol);
        }
        break;
    }
  }
}

// A comma is accepted only after an element and the end only when no comma is open, so "[]" passes
// while "[,1]" and "[1,]" fail.
void JsonReader::ReadArray(JsonValue& array, int depth) {
  array.kind_ = JsonKind::Array;
  const size_t mark = pending_.Size();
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
      case '{': {
        if (state == ArrayState::AfterElement) Fail(kUnexpectedSymbol);
        CountValue();
        JsonValue element;
        ReadContainer(element, depth + 1);
        pending_.Push(element);
        SkipWhiteSpace();
        state = ArrayState::AfterElement;
        break;
      }
      case ']':
        if (state == ArrayState::AfterComma) Fail(kUnexpectedSymbol);
        ++cursor_;
        Adopt(array, mark);
        return;
      case '}':
        Fail(kSymbolsNotInPairs);
      default: {
        // Reached by `["a" "b"]`. "[1 2]" does not get here: it is read as the single bare token
        // "1 2".
        if (state == ArrayState::AfterElement) Fail(kUnexpectedSymbol);
        CountValue();
        JsonValue element;
        ReadScalar(element);
        pending_.Push(element);
        SkipWhiteSpace();
        state = ArrayState::AfterElement;
        break;
      }
    }
  }
}

// The callers handle the structural characters first, so a bare token has at least one character
// and the cursor moves on.
void JsonReader::ReadScalar(JsonValue& value) {
  if (*cursor_ == '"') {
    value.kind_ = JsonKind::String;
    const std::string_view text = ReadString();
    value.payload_.text = text.data();
    value.size_ = text.size();
    return;
  }
  const char* start = cursor_;
  while (cursor_ != end_ && !EndsToken(*cursor_)) ++cursor_;
  // Blanks before the ending character are cut from the token only, so "true ," is still a
  // Boolean; cursor_ stays past them.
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
    value.payload_.text = token.data();
    value.size_ = token.size();
  }
}

// A reverse solidus escapes exactly the one character after it, so the string ends at the first
// quotation mark that is not escaped. Escapes are kept as written.
std::string_view JsonReader::ReadString() {
  // Expects cursor_ on the opening mark and leaves it after the closing one. For `"a\"b"` the
  // search stops at the reverse solidus, steps over two characters and returns the four characters
  // `a\"b`.
  const char* start = ++cursor_;
  for (;;) {
    cursor_ = FindQuoteOrEscape(cursor_, end_);
    // The search needs cursor_ never to pass end_, which is why a reverse solidus as the last byte
    // advances it by one, not two.
    if (cursor_ == end_) break;
    if (*cursor_ == '"') {
      const std::string_view text(start, static_cast<size_t>(cursor_ - start));
      ++cursor_;
      return text;
    }
    // A reverse solidus: it and the character after it (if there is one) belong to the string.
    cursor_ += cursor_ + 1 != end_ ? 2 : 1;
  }
  Fail(kUnexpectedTermination);
}

}  // namespace brisolt
