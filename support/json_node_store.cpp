#include "support/json_node_store.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "support/code_page_text.h"

namespace brisolt {

namespace {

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

void JsonNodeStack::Grow() {
  const size_t capacity = std::max(size_ + 1, std::min(capacity_ < 256 ? 256 : capacity_ * 2, most_));
  JsonValue* grown = AllocateNodes(capacity);
  std::memcpy(static_cast<void*>(grown), nodes_, size_ * sizeof(JsonValue));
  if (nodes_ != reinterpret_cast<JsonValue*>(inline_)) FreeNodes(nodes_, capacity_);
  nodes_ = grown;
  capacity_ = capacity;
}

}  // namespace brisolt
