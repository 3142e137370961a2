// Writes a request body: a flat JSON object whose members are all strings.
#pragma once

#include <string>
#include <string_view>

#include "platform/secret_text.h"

namespace brisolt {

class JsonTextBuilder {
 public:
  // Appends "key":"value", with the value written as the contents of a JSON string. Keys are the
  // program's own member names and are written as they are.
  void AddPair(std::string_view key, std::string_view value);
  // The finished object text, also kept as the builder's own text. An empty builder gives "{}".
  // The body may carry a password or a code: its buffers are wiped when freed.
  const SecretText& Close();

 private:
  SecretText text_;
};

// Appends `value` as the contents of a JSON string, character by character in the process's
// multi-byte code page: a double-byte character is copied byte for byte (also when its trail byte
// is a reverse solidus); a single-byte quotation mark or reverse solidus gets a reverse solidus
// before it and a control character becomes its JSON escape; every other byte is copied. A lead
// byte that starts no double-byte character is malformed text that readers of the code page split
// differently (one may take the next quotation mark or reverse solidus along with it), so it is
// written as "?": the body is one JSON object with the same members for every reader.
void AppendJsonStringContents(std::string& out, std::string_view value);
void AppendJsonStringContents(SecretText& out, std::string_view value);

}  // namespace brisolt
