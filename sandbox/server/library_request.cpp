/*
 * Turns the Big5 bytes of a request into UTF-8 JSON and turns answers back into Big5. Parse is the
 * gate: the accessors rely on the object-of-strings shape it has checked.
 */
#include "library_request.h"

#include "big5_text.h"

namespace sandbox {

std::optional<LibraryRequest> LibraryRequest::Parse(const std::string& body, std::string& problem) {
  // Converted before parsing, because the second byte of a Big5 character can be 0x5C, which a
  // JSON parser would read as a backslash.
  auto utf8 = Big5ToUtf8(body);
  if (!utf8) {
    problem = "the body is not valid Big5 (code page 950) text";
    return std::nullopt;
  }
  LibraryRequest request;
  // With exceptions off, bad JSON gives a discarded value instead of a throw.
  request.fields_ = nlohmann::ordered_json::parse(*utf8, nullptr, false);
  if (request.fields_.is_discarded()) {
    problem = "the body is not JSON";
    return std::nullopt;
  }
  if (!request.fields_.is_object()) {
    problem = "the body is not a JSON object";
    return std::nullopt;
  }
  // Text calls get<std::string>, which would throw on another type.
  for (const auto& [key, value] : request.fields_.items()) {
    if (!value.is_string()) {
      problem = "member \"" + key + "\" is not a string";
      return std::nullopt;
    }
  }
  return request;
}

std::string LibraryRequest::Text(const char* name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? std::string() : it->get<std::string>();
}

std::string LibraryRequest::Big5(const char* name) const {
  return Utf8ToBig5(Text(name)).value_or(std::string());
}

std::string LibraryRequest::Missing(const std::vector<const char*>& required) const {
  std::string missing;
  for (const char* name : required) {
    // A member that is present but empty does not count as missing.
    if (!Has(name)) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  return missing;
}

std::string AnswerText(const nlohmann::ordered_json& answer) {
  std::string utf8 = answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto big5 = Utf8ToBig5(utf8)) return *big5;
  return answer.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace sandbox
