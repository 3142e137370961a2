// A request body as the library writes it: one flat JSON object of string members, in Big5.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

class LibraryRequest {
 public:
  // nullopt, with `problem` set, when the body is not Big5, not JSON, not an object, or has a
  // member that is not a string.
  static std::optional<LibraryRequest> Parse(const std::string& body, std::string& problem);

  const nlohmann::ordered_json& fields() const { return fields_; }
  bool Has(const char* name) const { return fields_.contains(name); }
  // The member's text (UTF-8), or the empty text when absent.
  std::string Text(const char* name) const;
  // The member's text in the library's own bytes (Big5), for hash inputs and passwords.
  std::string Big5(const char* name) const;

  // The names of `required` that are missing, joined with ", "; empty when all are there.
  std::string Missing(const std::vector<const char*>& required) const;

 private:
  nlohmann::ordered_json fields_;
};

// An answer as the brokerage writes it: JSON whose texts are code page 950 bytes, with escapes
// only where JSON requires them. A text that code page 950 cannot hold goes out as \u escapes.
std::string AnswerText(const nlohmann::ordered_json& answer);

}  // namespace sandbox
