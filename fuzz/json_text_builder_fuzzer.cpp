// The request body builder: any value (without NUL bytes, which a C string cannot carry) is
// written as one member "k"; the body must be well-formed JSON text that the library's own
// reader gives back as exactly that member, holding the escaped value as the reader converts it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/json_text_builder.h"
#include "platform/mb_text.h"
#include "support/code_page_text.h"
#include "support/json_reader.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "json text builder fuzzer: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

bool IsBig5Trail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); }

// The escaping written from the rules: a lead byte and a trail byte are one character, copied;
// a lead byte that starts no character is malformed text and goes out as "?" (readers of the
// code page split what follows it differently); quotation mark and reverse solidus get a
// reverse solidus; control characters their RFC 8259 escapes; every other byte is copied.
std::string ReferenceEscape(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool lead = brisolt::platform::IsLeadByte(c);
    if (lead && i + 1 < value.size() && IsBig5Trail(static_cast<unsigned char>(value[i + 1]))) {
      out += value.substr(i++, 2);
    } else if (lead) {
      out.push_back('?');
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      const char* shortForm = c == '\b'   ? "\\b"
                              : c == '\f' ? "\\f"
                              : c == '\n' ? "\\n"
                              : c == '\r' ? "\\r"
                              : c == '\t' ? "\\t"
                                          : nullptr;
      if (shortForm != nullptr) {
        out += shortForm;
      } else {
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// RFC 8259 string contents, read as the gateway would (a double-byte character only where the
// trail byte is one): no raw control character, no quotation mark or reverse solidus that does
// not start one of the escapes.
void ExpectWellFormedContents(const std::string& escaped) {
  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (brisolt::platform::IsLeadByte(c) && i + 1 < escaped.size() &&
        IsBig5Trail(static_cast<unsigned char>(escaped[i + 1]))) {
      ++i;
      continue;
    }
    Expect(!brisolt::platform::IsLeadByte(c), "a lead byte that starts no character in the body");
    Expect(c >= 0x20, "a raw control character in the body");
    Expect(c != '"', "an unescaped quotation mark in the body");
    if (c == '\\') {
      Expect(i + 1 < escaped.size(), "a reverse solidus at the end of the contents");
      const char e = escaped[++i];
      if (e == 'u') {
        Expect(i + 4 < escaped.size(), "a short \\u escape");
        for (int k = 1; k <= 4; ++k) {
          const char h = escaped[i + static_cast<size_t>(k)];
          Expect((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'), "a \\u escape without hex");
        }
        i += 4;
      } else {
        Expect(e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't',
               "an escape that RFC 8259 lacks");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string value;
  value.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) value.push_back(static_cast<char>(data[i]));
  }

  brisolt::JsonTextBuilder builder;
  builder.AddPair("k", value);
  const std::string body(std::string_view(builder.Close()));

  std::string escaped;
  brisolt::AppendJsonStringContents(escaped, value);
  Expect(body == "{\"k\":\"" + escaped + "\"}", "the body is not {\"k\":\"<escaped value>\"}");

  Expect(escaped == ReferenceEscape(value), "the escaped value is not the one the rules give");
  ExpectWellFormedContents(escaped);

  brisolt::JsonReader reader;
  brisolt::JsonDocument document;
  Expect(reader.Parse(body, document), "the body does not parse");
  const brisolt::JsonValue& root = document.Root();
  Expect(root.Kind() == brisolt::JsonKind::Object, "the body is not an object");
  Expect(root.Count() == 1, "the body does not hold exactly one member");
  const brisolt::JsonValue* member = root.Find("k");
  Expect(member != nullptr && member->Kind() == brisolt::JsonKind::String, "no string member k");
  // The reader converts the whole body, so the escaped value is converted with the closing
  // quotation mark after it (a lone lead byte at its end meets that mark, not the end).
  std::string expected = brisolt::Cp950ToUtf8(escaped + "\"");
  Expect(!expected.empty() && expected.back() == '"', "the conversion lost the closing quotation mark");
  expected.pop_back();
  Expect(member->StoredText() == expected, "the stored text is not the converted escaped value");
  return 0;
}
