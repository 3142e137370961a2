/*
 * Parses a component reply once, in the constructor, and keeps the document so that Text and
 * Succeeded only look members up in it.
 */
#include "component/component_reply.h"

namespace brisolt {

namespace {

std::string WithoutCrLfPairs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only whole pairs go: "a\r\nb\nc" becomes "ab\nc", and a CR at the very end stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

ComponentReply::ComponentReply(const std::string& text) {
  JsonReader reader;
  if (!reader.Parse(WithoutCrLfPairs(text), document_)) FailWith("JSON data error");
  if (document_.Root().Kind() != JsonKind::Object) throw JsonKindError();
}

std::string ComponentReply::Text(const char* name) const {
  const JsonValue* value = document_.Root().Find(name);
  if (value == nullptr) FailWith(std::string(name) + " not found");
  return value->Text();
}

bool ComponentReply::Succeeded(const OperationTexts& texts, std::string& errorText) const {
  const std::string code = Text("errCode");
  if (code == "0") return true;
  // "errMsg" is read only for a refusal, so a successful reply may lack it, while a refusal
  // without it fails as "errMsg not found".
  errorText = texts.Refusal(code, Text("errMsg"));
  return false;
}

}  // namespace brisolt
