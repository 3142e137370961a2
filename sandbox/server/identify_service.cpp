#include "identify_service.h"

#include <ctime>

#include "crypto_text.h"
#include "library_request.h"
#include "request_log.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

Json IdentifyRefusal(const char* code, const std::string& message) {
  return Json{{"Code", code}, {"Msg", message}};
}

bool IsRaFunction(const std::string& name) {
  return name == "ApplyCert" || name == "RenewCert" || name == "DeleteCert";
}

std::string IssueStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// The eight values the library reads out of "Msg", each followed by a comma; a ninth member
// closes the object, so the text stays valid JSON. Inside the answer this object is a string, so
// its quotation marks stand escaped, which is what the library's scan of "Msg" looks for.
std::string MsgText(const IdentifyGrant& grant) {
  Json msg{{"IdentifyNo", grant.identifyNo}, {"BusinessNo", kBusinessNo},
           {"APIVersion", kApiVersion},      {"VerifyNo", grant.verifyNo},
           {"HashKeyNo", kHashKeyNo},        {"ReturnParams", grant.returnParams},
           {"MemberNo", grant.memberNo},     {"RAFunc", grant.raFunc},
           {"IssuedAt", IssueStamp()}};
  return msg.dump(-1, ' ', true);
}

Json IdentifyAnswer(Brokerage& brokerage, const LibraryRequest& request, const std::string& hostHeader) {
  std::string missing = request.Missing({"MemberNo", "RAFunc", "HashKey", "Source"});
  if (!missing.empty()) return IdentifyRefusal("190", "missing member(s): " + missing);
  std::string expected = Sha256Hex(request.Big5("MemberNo") + request.Big5("RAFunc") +
                                   request.Big5("Source") + brokerage.options.identifySuffix);
  if (!ConstantTimeEquals(request.Text("HashKey"), expected))
    return IdentifyRefusal("101", "HashKey does not match");
  if (!IsRaFunction(request.Text("RAFunc")))
    return IdentifyRefusal("102", "RAFunc must be ApplyCert, RenewCert or DeleteCert");
  auto customer = brokerage.customers.Find(request.Text("MemberNo"));
  if (!customer) return IdentifyRefusal("103", "MemberNo is not a customer");
  IdentifyGrant grant = brokerage.identify.Issue(customer->id, request.Text("RAFunc"));
  return Json{{"Code", "000"},
              {"Msg", MsgText(grant)},
              {"CorvaneURL", CorvaneBaseAddress(brokerage.options, hostHeader)}};
}

// The answer without one member: a member of the answer itself, or one key of the "Msg" text
// (its value and the comma after it go too, so the library's scan does not find it).
Json WithoutMember(Json answer, const std::string& name) {
  if (answer.contains(name)) {
    answer.erase(name);
    return answer;
  }
  if (!answer.contains("Msg") || !answer["Msg"].is_string()) return answer;
  Json msg = Json::parse(answer["Msg"].get<std::string>(), nullptr, false);
  if (msg.is_object() && msg.contains(name)) {
    msg.erase(name);
    answer["Msg"] = msg.dump(-1, ' ', true);
  }
  return answer;
}

}  // namespace

std::string CorvaneBaseAddress(const SandboxOptions& options, const std::string& hostHeader) {
  std::size_t colon = hostHeader.rfind(':');
  if (colon != std::string::npos) {
    std::string name = hostHeader.substr(0, colon);
    unsigned port = static_cast<unsigned>(std::strtoul(hostHeader.c_str() + colon + 1, nullptr, 10));
    bool ours = false;
    for (unsigned p : options.ports) ours = ours || p == port;
    for (const auto& host : BuildServiceHosts()) {
      if (ours && host.loopback && host.name == name) return "https://" + hostHeader + "/";
    }
  }
  return "https://localhost:" + std::to_string(options.ports.front()) + "/";
}

std::string AnswerIdentifyRequest(Brokerage& brokerage, const std::string& body,
                                  const std::string& hostHeader, const std::optional<Fault>& fault) {
  std::string problem;
  auto request = LibraryRequest::Parse(body, problem);
  Json answer;
  if (!request) {
    LogNote("identify request not understood: " + problem);
    answer = IdentifyRefusal("190", problem);
  } else {
    LogReceived("query GetIdentifyNo", request->fields());
    if (fault && fault->kind == "query-refusal") {
      LogNote(FaultLabel(*fault) + ": refused with " + fault->code);
      answer = IdentifyRefusal(fault->code.c_str(), fault->message);
    } else {
      answer = IdentifyAnswer(brokerage, *request, hostHeader);
      if (fault && fault->kind == "query-missing") {
        LogNote(FaultLabel(*fault) + ": the answer lacks " + fault->value);
        answer = WithoutMember(answer, fault->value);
      }
    }
  }
  LogAnswered("query GetIdentifyNo", answer);
  return AnswerText(answer);
}

}  // namespace sandbox
