// The JSON object a component entry point returns, read the one way all operations read it.
#pragma once

#include <string>

#include "frame/failure.h"
#include "support/json_reader.h"

namespace brisolt {

class ComponentReply {
 public:
  // Takes the reply as narrow text, removes every CR LF pair and parses it: not parsed is the
  // message failure "JSON data error"; a root that is not an object is an unexpected failure.
  explicit ComponentReply(const std::string& text);

  // The text of a member: missing is the message failure "<name> not found", a value that is
  // not a string or bare scalar an unexpected failure.
  std::string Text(const char* name) const;

  // The result code: "errCode" equal to "0" is success. Any other code writes the operation's
  // refusal text, with the component's "errMsg", into `errorText` and gives false.
  bool Succeeded(const OperationTexts& texts, std::string& errorText) const;

 private:
  JsonDocument document_;
};

}  // namespace brisolt
