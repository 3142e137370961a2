#include "support/json_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/mb_text.h"
#include "support/code_page_text.h"

namespace brisolt {

namespace {

constexpr const char* kUnexpectedTermination = "Unexpected termination";
constexpr const char* kUnexpectedSymbol = "Unexpected symbol";
constexpr const char* kSymbolsNotInPairs = "Symbols not in pairs";
constexpr const char* kTooDeep = "Nesting too deep";

// The characters that end a bare token: , : [ ] { }
struct TokenEnds {
  bool ends[256] = {};
  constexpr TokenEnds() {
    for (unsigned char c : {',', ':', '[', ']', '{', '}'}) ends[c] = true;
  }
};
constexpr TokenEnds kTokenEnds;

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
    std::memcpy(&word, from, sizeof word);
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


// Blocks stay below the allocator's threshold for mapping memory of their own, so the blocks of
// one parse are reused by the next instead of being mapped, faulted in and unmapped each time.
constexpr size_t kLargestBlock = 1024;

JsonValue* AllocateNodes(size_t count) { return std::allocator<JsonValue>().allocate(count); }
void FreeNodes(JsonValue* nodes, size_t count) { std::allocator<JsonValue>().deallocate(nodes, count); }

// Nodes are trivially copyable and destructible: copies are made into raw storage, and storage
// is freed without running destructors.
static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_destructible_v<JsonValue>);

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (kind_ != JsonKind::Object) throw JsonKindError();
  for (size_t i = 0; i < size_; ++i) {
    if (payload_.children[i].name_ == name) return &payload_.children[i];
  }
  return nullptr;
}

const JsonValue& JsonValue::At(size_t index) const {
  if (index >= Count()) throw std::out_of_range("JsonValue::At: index past the last element");
  return payload_.children[index];
}

std::string JsonValue::Text() const {
  if (!IsText()) throw JsonKindError();
  return Utf8ToCp950(std::string_view(payload_.text, size_));
}

std::string_view JsonValue::StoredText() const {
  if (!IsText()) throw JsonKindError();
  return std::string_view(payload_.text, size_);
}

bool JsonValue::BooleanValue() const {
  if (kind_ != JsonKind::Boolean) throw JsonKindError();
  return boolean_;
}

JsonNodeStore::JsonNodeStore(size_t textSize) : nextBlock_(std::clamp<size_t>(textSize / 8, 8, kLargestBlock)) {}

JsonNodeStore::JsonNodeStore(JsonNodeStore&& other) noexcept
    : blocks_(std::move(other.blocks_)), free_(other.free_), freeCount_(other.freeCount_), nextBlock_(other.nextBlock_) {
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freeCount_ = 0;
}

JsonNodeStore& JsonNodeStore::operator=(JsonNodeStore&& other) noexcept {
  if (this != &other) {
    Release();
    blocks_ = std::move(other.blocks_);
    free_ = other.free_;
    freeCount_ = other.freeCount_;
    nextBlock_ = other.nextBlock_;
    other.blocks_.clear();
    other.free_ = nullptr;
    other.freeCount_ = 0;
  }
  return *this;
}

JsonNodeStore::~JsonNodeStore() { Release(); }

void JsonNodeStore::Release() noexcept {
  for (const Block& block : blocks_) FreeNodes(block.nodes, block.size);
  blocks_.clear();
  free_ = nullptr;
  freeCount_ = 0;
}

const JsonValue* JsonNodeStore::Keep(const JsonValue* nodes, size_t count) {
  if (count > freeCount_) {
    // A large group gets a block of its own and leaves the current block's room for later.
    const bool ownBlock = count > nextBlock_ / 2;
    const size_t size = ownBlock ? count : nextBlock_;
    blocks_.reserve(blocks_.size() + 1);
    JsonValue* block = AllocateNodes(size);
    blocks_.push_back(Block{block, size});
    std::memcpy(static_cast<void*>(block), nodes, count * sizeof(JsonValue));
    if (!ownBlock) {
      free_ = block + count;
      freeCount_ = size - count;
      nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    }
    return block;
  }
  JsonValue* kept = free_;
  std::memcpy(static_cast<void*>(kept), nodes, count * sizeof(JsonValue));
  free_ += count;
  freeCount_ -= count;
  return kept;
}

JsonNodeStack::~JsonNodeStack() {
  if (nodes_ != reinterpret_cast<JsonValue*>(inline_)) FreeNodes(nodes_, capacity_);
}

void JsonNodeStack::Push(const JsonValue& node) {
  if (size_ == capacity_) {
    const size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
    JsonValue* grown = AllocateNodes(capacity);
    std::memcpy(static_cast<void*>(grown), nodes_, size_ * sizeof(JsonValue));
    if (nodes_ != reinterpret_cast<JsonValue*>(inline_)) FreeNodes(nodes_, capacity_);
    nodes_ = grown;
    capacity_ = capacity;
  }
  new (nodes_ + size_) JsonValue(node);
  ++size_;
}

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

bool JsonReader::ParseUtf8(std::string_view utf8, JsonDocument& document) {
  return ParseOwned(std::string(utf8), document);
}

bool JsonReader::ParseOwned(std::string text, JsonDocument& document) {
  auto utf8 = std::make_unique<std::string>(std::move(text));
  JsonValue root;
  JsonNodeStore nodes(utf8->size());
  begin_ = utf8->data();
  end_ = begin_ + utf8->size();
  cursor_ = begin_;
  failure_ = nullptr;
  pending_.Truncate(0);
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

void JsonReader::Adopt(JsonValue& container, size_t mark) {
  const size_t count = pending_.Size() - mark;
  container.size_ = count;
  container.payload_.children = count == 0 ? nullptr : nodes_->Keep(pending_.From(mark), count);
  pending_.Truncate(mark);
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
        if (state == ArrayState::AfterElement) Fail(kUnexpectedSymbol);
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
  const char* start = ++cursor_;
  for (;;) {
    cursor_ = FindQuoteOrEscape(cursor_, end_);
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
