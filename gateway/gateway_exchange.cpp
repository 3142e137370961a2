/*
 * Builds the common request of the gateway text service, posts it and turns the reply into a
 * ServiceAnswer whose root is known to be an object. CallGatewayTextService hands its body to
 * PostAndRead; its callers test Succeeded before they take other members with Require. Missing
 * members and unusable replies end in FailWith, values of the wrong kind in JsonKindError.
 */
#include "gateway/gateway_exchange.h"

#include "frame/failure.h"
#include "frame/library_state.h"
#include "gateway/json_text_builder.h"
#include "platform/local_address.h"
#include "support/http_transport.h"
#include "platform/secret_text.h"

namespace brisolt {

const JsonValue& ServiceAnswer::Require(const char* name, const std::string& missingMessage) const {
  const JsonValue* value = Root().Find(name);
  if (value == nullptr) FailWith(missingMessage);
  return *value;
}

std::string ServiceAnswer::RequireText(const char* name, const std::string& missingMessage) const {
  return Require(name, missingMessage).Text();
}

bool ServiceAnswer::Succeeded(const OperationTexts& texts, std::string& errorText) const {
  const std::string code = Code();
  if (IsSuccessCode(code)) return true;
  // "Message" is read only on a refusal, so an answer with code "000" may lack it.
  errorText = texts.Refusal(code, Message());
  return false;
}

const JsonValue& AsObject(const JsonValue& value) {
  if (value.Kind() != JsonKind::Object) throw JsonKindError();
  return value;
}

const JsonValue& AsArray(const JsonValue& value) {
  if (value.Kind() != JsonKind::Array) throw JsonKindError();
  return value;
}

ServiceAnswer PostAndRead(const std::string& address, std::string_view body) {
  std::string answer = HttpTransport().Post(address, body);
  // Declared right after the string it refers to, so it is destroyed first, also when a FailWith
  // below leaves the function.
  const CleansedOnExit wiped(answer);
  if (answer.empty()) FailWith("No Result Data");
  ServiceAnswer result;
  JsonReader reader;
  if (!reader.Parse(answer, result.document_)) FailWith("JSON data error");
  // Called only for its throw on an array root, on which the later Find calls would fail.
  AsObject(result.Root());
  return result;
}

ServiceAnswer CallGatewayTextService(const char* program, const char* programType, const std::string& idno,
                                     const std::vector<Member>& ownMembers) {
  const LibraryState& library = Library();
  const std::string address = library.addresses.gatewayBase + "/Gateway/GatewayText.ashx";
  JsonTextBuilder body;
  body.AddPair("Program", program);
  body.AddPair("ProgramType", programType);
  body.AddPair("IDNO", idno);
  for (const Member& member : ownMembers) body.AddPair(member.first, member.second);
  body.AddPair("ClientIP", platform::GetClientIP());
  body.AddPair("Source", library.source);
  return PostAndRead(address, body.Close());
}

}  // namespace brisolt
