#include "gateway/json_text_builder.h"

#include "platform/mb_text.h"

namespace brisolt {

namespace {

template <typename Text>
void AppendContents(Text& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (platform::CharacterLengthAt(value, i) == 2) {
      out.push_back(value[i]);
      out.push_back(value[++i]);
      continue;
    }
    // A lead byte that starts no character is malformed text, and readers of the code page
    // disagree on how much of what follows it belongs to it: one may take the closing quotation
    // mark or an escape's reverse solidus along. It goes out as the substitution character.
    if (platform::IsLeadByte(c)) {
      out.push_back('?');
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

}  // namespace

void AppendJsonStringContents(std::string& out, std::string_view value) { AppendContents(out, value); }
void AppendJsonStringContents(SecretText& out, std::string_view value) { AppendContents(out, value); }

void JsonTextBuilder::AddPair(std::string_view key, std::string_view value) {
  text_.push_back('"');
  text_ += key;
  text_ += "\":\"";
  AppendJsonStringContents(text_, value);
  text_ += "\",";
}

const SecretText& JsonTextBuilder::Close() {
  SecretText closed;
  closed.reserve(text_.size() + 2);
  closed.push_back('{');
  if (!text_.empty()) closed.append(text_, 0, text_.size() - 1);
  closed.push_back('}');
  text_.swap(closed);
  return text_;
}

}  // namespace brisolt
