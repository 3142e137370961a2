// A second JSON reader for the fuzzer, written straight from the reader's grammar (phases of an
// object, states of an array, bare tokens kept as text, strings kept with their escapes), with no
// code shared with the library's reader. It works on the UTF-8 text, after the same conversion
// as the library's reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisolt_fuzz {

struct ReferenceNode {
  int kind = 5;  // the codes of JsonKind: 0 bare scalar, 1 string, 2 boolean, 3 array, 4 object, 5 null
  bool boolean = false;
  std::string name;
  std::string text;
  std::vector<ReferenceNode> children;
};

struct ReferenceResult {
  bool parsed = false;
  const char* failure = nullptr;  // "Unexpected termination", "Unexpected symbol", "Symbols not in pairs",
                                  // "Nesting too deep", "Too many values"
  int depth = 0;                  // the deepest nesting level reached, the root being 1
  ReferenceNode root;
};

class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view utf8)
      : text_(utf8), valuesLeft_(utf8.size() / 16 > 16384 ? utf8.size() / 16 : 16384) {}

  ReferenceResult Parse() {
    ReferenceResult result;
    try {
      Skip();
      if (AtEnd()) throw Failure{"Unexpected termination"};
      if (Peek() != '[' && Peek() != '{') throw Failure{"Unexpected symbol"};
      Container(result.root, 1);
      Skip();
      if (!AtEnd()) throw Failure{"Unexpected symbol"};
      result.parsed = true;
    } catch (const Failure& failure) {
      result.failure = failure.reason;
    }
    result.depth = deepest_;
    return result;
  }

 private:
  struct Failure {
    const char* reason;
  };

  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  void Skip() {
    while (!AtEnd() && (Peek() == ' ' || (Peek() >= '\t' && Peek() <= '\r'))) ++at_;
  }

  // The library's allowance: one value (member or element) per 16 bytes of the text, and 16384
  // in any text, counted as each value begins.
  void Count() {
    if (valuesLeft_ == 0) throw Failure{"Too many values"};
    --valuesLeft_;
  }

  void Container(ReferenceNode& node, int depth) {
    if (depth > deepest_) deepest_ = depth;
    // The library refuses deeper texts; so does this reader, and the fuzzer compares the two.
    if (depth > 512) throw Failure{"Nesting too deep"};
    if (Peek() == '[') Array(node, depth);
    else Object(node, depth);
  }

  void Object(ReferenceNode& node, int depth) {
    node.kind = 4;
    ++at_;
    Skip();
    int phase = 0;  // 0 name or }, 1 colon, 2 value, 3 comma or }, 4 name after a comma
    std::string name;
    for (;;) {
      if (AtEnd()) throw Failure{"Unexpected termination"};
      const char c = Peek();
      if (c == ',') {
        if (phase != 3) throw Failure{"Unexpected symbol"};
        ++at_, Skip(), phase = 4;
      } else if (c == ':') {
        if (phase != 1) throw Failure{"Unexpected symbol"};
        ++at_, Skip(), phase = 2;
      } else if (c == '[' || c == '{') {
        if (phase != 2) throw Failure{"Unexpected symbol"};
        Count();
        node.children.emplace_back();
        node.children.back().name = name;
        Container(node.children.back(), depth + 1);
        Skip(), phase = 3;
      } else if (c == ']') {
        throw Failure{"Symbols not in pairs"};
      } else if (c == '}') {
        if (phase != 0 && phase != 3) throw Failure{"Unexpected symbol"};
        ++at_;
        return;
      } else if (phase == 0 || phase == 4) {
        if (c != '"') throw Failure{"Unexpected symbol"};
        name = String();
        Skip(), phase = 1;
      } else if (phase == 2) {
        Count();
        node.children.emplace_back();
        node.children.back().name = name;
        Scalar(node.children.back());
        Skip(), phase = 3;
      } else {
        throw Failure{"Unexpected symbol"};
      }
    }
  }

  void Array(ReferenceNode& node, int depth) {
    node.kind = 3;
    ++at_;
    Skip();
    int state = 0;  // 0 start, 1 after an element, 2 after a comma
    for (;;) {
      if (AtEnd()) throw Failure{"Unexpected termination"};
      const char c = Peek();
      if (c == ',') {
        if (state != 1) throw Failure{"Unexpected symbol"};
        ++at_, Skip(), state = 2;
      } else if (c == ':') {
        throw Failure{"Unexpected symbol"};
      } else if (c == '[' || c == '{') {
        if (state == 1) throw Failure{"Unexpected symbol"};
        Count();
        node.children.emplace_back();
        Container(node.children.back(), depth + 1);
        Skip(), state = 1;
      } else if (c == ']') {
        if (state == 2) throw Failure{"Unexpected symbol"};
        ++at_;
        return;
      } else if (c == '}') {
        throw Failure{"Symbols not in pairs"};
      } else {
        if (state == 1) throw Failure{"Unexpected symbol"};
        Count();
        node.children.emplace_back();
        Scalar(node.children.back());
        Skip(), state = 1;
      }
    }
  }

  void Scalar(ReferenceNode& node) {
    if (Peek() == '"') {
      node.kind = 1;
      node.text = String();
      return;
    }
    const size_t start = at_;
    while (!AtEnd() && std::string_view(",:[]{}").find(Peek()) == std::string_view::npos) ++at_;
    std::string token(text_.substr(start, at_ - start));
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (token == "true") {
      node.kind = 2, node.boolean = true;
    } else if (token == "false") {
      node.kind = 2, node.boolean = false;
    } else if (token == "null") {
      node.kind = 5;
    } else {
      node.kind = 0, node.text = token;
    }
  }

  // A reverse solidus escapes the character after it, so that "a\\" ends at its last quotation
  // mark, as RFC 8259 reads it (the reader's tests pin this reading).
  std::string String() {
    const size_t open = at_;
    for (size_t j = open + 1; j < text_.size();) {
      if (text_[j] == '"') {
        at_ = j + 1;
        return std::string(text_.substr(open + 1, j - open - 1));
      }
      j += text_[j] == '\\' && j + 1 < text_.size() ? 2 : 1;
    }
    throw Failure{"Unexpected termination"};
  }

  std::string_view text_;
  size_t valuesLeft_;
  size_t at_ = 0;
  int deepest_ = 0;
};

}  // namespace brisolt_fuzz
