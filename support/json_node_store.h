// A parsed JSON document: its nodes (JsonValue), the store that keeps them side by side, and
// the stack on which the reader collects the children of a container that is still open.
//
// Texts are held as UTF-8; Text() gives them back in code page 950.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_text.h"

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

// One node of a parsed document. Nodes belong to their JsonDocument and are handed out by
// reference only: their texts and children live in the document's storage.
class JsonValue {
 public:
  JsonValue() = default;

  JsonKind Kind() const { return kind_; }
  bool IsText() const { return kind_ == JsonKind::BareScalar || kind_ == JsonKind::String; }
  bool IsContainer() const { return kind_ == JsonKind::Array || kind_ == JsonKind::Object; }

  // Object: the value of the first member (in document order) named exactly `name`, or null.
  const JsonValue* Find(std::string_view name) const;

  // Array elements or object members, in document order. At() throws std::out_of_range for an
  // index past the last.
  size_t Count() const { return IsContainer() ? size_ : 0; }
  const JsonValue& At(size_t index) const;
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
  friend class JsonNodeStore;
  friend class JsonNodeStack;
  friend class JsonDocument;
  // Plain data, copied only while the reader builds the tree: a copy outside its document would
  // point into storage it does not own.
  JsonValue(const JsonValue&) = default;
  JsonValue& operator=(const JsonValue&) = default;

  // A text value's bytes in the document's UTF-8 text, or a container's children side by side
  // in the document's node store (a value is never both).
  union Payload {
    const char* text;
    const JsonValue* children;
  };

  std::string_view name_;
  Payload payload_{nullptr};
  size_t size_ = 0;  // the text's length, or the number of children
  JsonKind kind_ = JsonKind::Null;
  bool boolean_ = false;
};

// The storage of a document's nodes: the children of each array or object lie side by side in
// blocks that are freed together with the document, so a tree is built with a few allocations
// rather than one or more per container.
class JsonNodeStore {
 public:
  // The first block holds about as many nodes as a text of `textSize` bytes usually makes.
  explicit JsonNodeStore(size_t textSize = 0);
  JsonNodeStore(JsonNodeStore&& other) noexcept;
  JsonNodeStore& operator=(JsonNodeStore&& other) noexcept;
  ~JsonNodeStore();

  // Copies of `count` nodes, side by side.
  const JsonValue* Keep(const JsonValue* nodes, size_t count);

 private:
  struct Block {
    JsonValue* nodes;
    size_t size;
  };
  void Release() noexcept;

  std::vector<Block> blocks_;
  JsonValue* free_ = nullptr;  // the unused part of the last block
  size_t freeCount_ = 0;
  size_t nextBlock_;
};

// The reader's stack of finished children whose container is still open, innermost last. The
// first few live inside the stack itself, which is all that a gateway answer or a component
// reply needs.
class JsonNodeStack {
 public:
  JsonNodeStack() = default;
  JsonNodeStack(const JsonNodeStack&) = delete;
  JsonNodeStack& operator=(const JsonNodeStack&) = delete;
  ~JsonNodeStack();

  size_t Size() const { return size_; }
  const JsonValue* From(size_t mark) const { return nodes_ + mark; }
  void Push(const JsonValue& node) {
    if (size_ == capacity_) Grow();
    new (nodes_ + size_) JsonValue(node);
    ++size_;
  }
  void Truncate(size_t mark) { size_ = mark; }
  // The stack never grows past room for `most` nodes: the reader pushes no more than that.
  void LimitTo(size_t most) { most_ = most; }

 private:
  void Grow();

  static constexpr size_t kInline = 16;
  alignas(JsonValue) unsigned char inline_[kInline * sizeof(JsonValue)];
  JsonValue* nodes_ = reinterpret_cast<JsonValue*>(inline_);
  size_t size_ = 0;
  size_t capacity_ = kInline;
  size_t most_ = static_cast<size_t>(-1);
};

// The converted text of a document. It may hold a secret (the session identifier of a Login
// answer), so it is wiped when it is freed.
struct WipedTextDelete {
  void operator()(std::string* text) const noexcept {
    Cleanse(*text);
    delete text;
  }
};
using OwnedText = std::unique_ptr<std::string, WipedTextDelete>;

// A parsed document: owns the converted text and the tree whose texts point into it.
class JsonDocument {
 public:
  const JsonValue& Root() const { return root_; }

 private:
  friend class JsonReader;
  OwnedText utf8_;
  JsonNodeStore nodes_;
  JsonValue root_;  // its children and texts live in the storage above, which a move keeps
};

}  // namespace brisolt
