// The exchange that every gateway text service and the query service share: post a body, read
// the answer as a JSON object and take its result code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/failure.h"
#include "support/json_reader.h"

namespace brisolt {

// A member of a request: its name and a view of its value, which must outlive the call.
using Member = std::pair<const char*, std::string_view>;

// A parsed answer whose root is an object.
class ServiceAnswer {
 public:
  const JsonValue& Root() const { return document_.Root(); }

  // The member's value: missing is the message failure `missingMessage`.
  const JsonValue& Require(const char* name, const std::string& missingMessage) const;
  // The member's text: missing is the message failure `missingMessage`, a value that is not a
  // string or bare scalar an unexpected failure.
  std::string RequireText(const char* name, const std::string& missingMessage) const;

  // "Code", read as text ("No Code" when missing).
  std::string Code() const { return RequireText("Code", "No Code"); }
  // "Message", read as text ("No Message" when missing).
  std::string Message() const { return RequireText("Message", "No Message"); }

  // The result code: "Code" equal to "000" is success. Any other code writes the operation's
  // refusal text, with the gateway's "Message", into `errorText` and gives false.
  bool Succeeded(const OperationTexts& texts, std::string& errorText) const;

 private:
  friend ServiceAnswer PostAndRead(const std::string& address, std::string_view body);
  JsonDocument document_;
};

// Posts `body` to `address` and reads the answer: an empty answer is "No Result Data", one that
// does not parse "JSON data error", a root that is not an object an unexpected failure.
// The answer text is wiped once it is parsed (the Login answer carries the session identifier).
ServiceAnswer PostAndRead(const std::string& address, std::string_view body);

// One request of the gateway text service: the common layout ("Program", "ProgramType", "IDNO",
// the service's own members, "ClientIP", "Source"), posted to the gateway base address of the
// current environment.
ServiceAnswer CallGatewayTextService(const char* program, const char* programType, const std::string& idno,
                                     const std::vector<Member>& ownMembers);

// The gateway's code for success.
inline bool IsSuccessCode(const std::string& code) { return code == "000"; }

// Reads a member that must be an object (or array): a value of another kind is an unexpected
// failure.
const JsonValue& AsObject(const JsonValue& value);
const JsonValue& AsArray(const JsonValue& value);

}  // namespace brisolt
