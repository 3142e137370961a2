/*
 * Answers the gateway's text requests: a body comes in, is parsed and logged, and leaves as a JSON
 * answer with Code and Message, plus datas where there is something to return. AnswerGatewayText
 * lets a gateway or situation fault answer first; otherwise Dispatch picks a handler by Program,
 * and by Func for ApplyCert. Each handler checks its members through CheckEnvelope before it
 * touches the brokerage. Login opens the session whose token the contact and OTP requests must
 * then carry, and an OTP has to be sent before it can be checked.
 */
#include "gateway_text_service.h"

#include <ctime>

#include "ascii_text.h"
#include "library_request.h"
#include "password_hash.h"
#include "request_log.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

Json GatewayRefusal(const char* code, const std::string& message) {
  return Json{{"Code", code}, {"Message", message}};
}

// Without an argument the answer has no datas member at all, not one set to null.
Json Success(Json datas = nullptr) {
  Json answer{{"Code", "000"}, {"Message", "OK"}};
  if (!datas.is_null()) answer["datas"] = std::move(datas);
  return answer;
}

// Members every gateway text request carries, around the service's own.
Json CheckEnvelope(const LibraryRequest& request, const char* programType,
                   const std::vector<const char*>& own) {
  // Builds one list so that a single refusal names what is missing: for Login that is eight
  // members, its own three between the common ones. A null result means the envelope is in order,
  // so callers must test is_null and return anything else as it is.
  std::vector<const char*> required{"Program", "ProgramType", "IDNO"};
  required.insert(required.end(), own.begin(), own.end());
  required.push_back("ClientIP");
  required.push_back("Source");
  std::string missing = request.Missing(required);
  if (!missing.empty()) return GatewayRefusal("090", "missing member(s): " + missing);
  if (request.Text("ProgramType") != programType)
    return GatewayRefusal("090", std::string("ProgramType must be \"") + programType + "\"");
  return nullptr;
}

Json Login(Brokerage& brokerage, const LibraryRequest& request, bool salesLogin) {
  if (Json bad = CheckEnvelope(request, "account", {"Func", "PawdType", "Password"}); !bad.is_null())
    return bad;
  if (request.Text("Func") != "2" || request.Text("PawdType") != "0")
    return GatewayRefusal("090", "login expects Func \"2\" and PawdType \"0\"");
  auto customer = brokerage.customers.Find(request.Text("IDNO"));
  // The same answer for an unknown ID and a wrong password: the gateway does not tell which.
  if (!customer || !PasswordMatches(request.Big5("Password"), customer->passwordHash))
    return GatewayRefusal("001", "customer ID or password is wrong");
  // Tested only after the password has matched, as is the 002 below, so these answers tell nothing
  // about an ID to someone without its password.
  if (customer->sales != salesLogin)
    return GatewayRefusal("008", salesLogin ? "this ID is not a sales ID: use /Common/Login/Password"
                                    : "this is a sales ID: use /Common/Login/PasswordForSales");
  if (customer->mustChangePassword)
    return GatewayRefusal("002", "the password must be changed before this ID can log in");
  // Later requests send a Token, which SessionCustomer checks against the same session store.
  return Success(Json{{"SessionID", brokerage.sessions.Open(customer->id)}});
}

// The customer of a request that must carry a live session token.
std::optional<Customer> SessionCustomer(Brokerage& brokerage, const LibraryRequest& request,
                                        Json& refusal) {
  // An unknown ID and a token that is not live get the same 003. refusal is written only when
  // nullopt is returned, so callers return it just in that case.
  auto customer = brokerage.customers.Find(request.Text("IDNO"));
  if (!customer || !brokerage.sessions.IsLive(customer->id, request.Text("Token"))) {
    refusal = GatewayRefusal("003", "session token not valid: log in again");
    return std::nullopt;
  }
  return customer;
}

Json ContactLookup(Brokerage& brokerage, const LibraryRequest& request) {
  if (Json bad = CheckEnvelope(request, "query", {"Token"}); !bad.is_null()) return bad;
  Json refusal;
  auto customer = SessionCustomer(brokerage, request, refusal);
  if (!customer) return refusal;
  return Success(
      Json{{"CustContact", Json{{"TelMobile", customer->phone}, {"Email", customer->email}}}});
}

Json SendOtp(Brokerage& brokerage, const LibraryRequest& request) {
  bool bySms = request.Has("Msisdn");
  bool byMail = request.Has("Email");
  // Equal flags mean both or neither were given. This comes before the envelope check because the
  // member found here decides which one the envelope requires.
  if (bySms == byMail) return GatewayRefusal("090", "give exactly one of Msisdn and Email");
  if (Json bad = CheckEnvelope(request, "query", {"Func", "Token", bySms ? "Msisdn" : "Email"});
      !bad.is_null())
    return bad;
  Json refusal;
  auto customer = SessionCustomer(brokerage, request, refusal);
  if (!customer) return refusal;
  std::string contact = TrimBlanks(request.Text(bySms ? "Msisdn" : "Email"));
  const std::string& registered = bySms ? customer->phone : customer->email;
  // The empty test matters for a customer with no phone or e-mail on record: a blank contact would
  // otherwise equal the blank entry. Only the request's side is trimmed; the rest must match
  // exactly.
  if (contact.empty() || contact != registered)
    return GatewayRefusal("006", std::string("this ") + (bySms ? "mobile number" : "e-mail address") +
                             " is not registered for the customer");
  if (!brokerage.otp.Send(customer->id, bySms ? "sms" : "email", contact))
    return GatewayRefusal("092", "the code could not be delivered (outbox not writable)");
  return Success();
}

Json CheckOtp(Brokerage& brokerage, const LibraryRequest& request) {
  // "VaildCode" is the member's name in the request, so the spelling here and in the Text call
  // below has to stay.
  if (Json bad = CheckEnvelope(request, "query", {"Func", "Token", "VaildCode"}); !bad.is_null())
    return bad;
  Json refusal;
  auto customer = SessionCustomer(brokerage, request, refusal);
  if (!customer) return refusal;
  switch (brokerage.otp.Check(customer->id, request.Text("VaildCode"))) {
    case OtpCheck::Accepted: return Success();
    case OtpCheck::Wrong: return GatewayRefusal("004", "the OTP code is wrong");
    case OtpCheck::TooManyTries:
      return GatewayRefusal("007", "too many wrong codes: the code is cancelled, send a new one");
    // Leaves the switch for the 005 below, one answer for an expired, a used and a never sent
    // code.
    case OtpCheck::NoLiveCode: break;
  }
  return GatewayRefusal("005", "no valid OTP code: it has expired, was used already or was never sent");
}

Json CertificateStatus(Brokerage& brokerage, const LibraryRequest& request) {
  if (Json bad = CheckEnvelope(request, "query", {"CertID"}); !bad.is_null()) return bad;
  std::string situation = brokerage.registry.Situation(request.Text("IDNO"), TrimBlanks(request.Text("CertID")),
                                                       std::time(nullptr));
  // datas is an array with one object here, unlike the plain object that Login and ContactLookup
  // return. The situation fault in AnswerGatewayText builds the same shape and has to change with
  // it. Any situation, NN included, is reported with code 000.
  return Success(Json::array({Json{{"Situation", situation}}}));
}

Json OpenCertificate(Brokerage& brokerage, const LibraryRequest& request) {
  if (Json bad = CheckEnvelope(request, "query", {"CertID"}); !bad.is_null()) return bad;
  std::string serial = TrimBlanks(request.Text("CertID"));
  std::string situation = brokerage.registry.Situation(request.Text("IDNO"), serial, std::time(nullptr));
  // What CertificateStatus reports as plain data becomes a refusal here: NN gives 020, GR and GE
  // give 021. Any other situation goes on to be marked as opened.
  if (situation == "NN") return GatewayRefusal("020", "the certificate is not known for this customer");
  if (situation == "GR" || situation == "GE")
    return GatewayRefusal("021", "the certificate is revoked or expired");
  brokerage.registry.MarkOpened(serial);  // false when it was opened before: still accepted
  return Success();
}

Json Dispatch(Brokerage& brokerage, const LibraryRequest& request) {
  const std::string program = request.Text("Program");
  const std::string func = request.Text("Func");
  if (program == "/Common/Login/Password") return Login(brokerage, request, false);
  if (program == "/Common/Login/PasswordForSales") return Login(brokerage, request, true);
  if (program == "/Common/OTP/OTPData") return ContactLookup(brokerage, request);
  if (program == "/Common/Cert/ApplyCert" && func == "1") return SendOtp(brokerage, request);
  if (program == "/Common/Cert/ApplyCert" && func == "2") return CheckOtp(brokerage, request);
  // Reached only when Func is neither "1" nor "2", so it has to stay below the two lines above.
  if (program == "/Common/Cert/ApplyCert") return GatewayRefusal("090", "ApplyCert expects Func \"1\" or \"2\"");
  if (program == "/Common/Cert/CheckCertStatus") return CertificateStatus(brokerage, request);
  if (program == "/Common/Cert/OpenCert") return OpenCertificate(brokerage, request);
  return GatewayRefusal("091", "unknown Program \"" + program + "\"");
}

}  // namespace

std::string GatewayOperation(const std::string& program, const std::string& func) {
  if (program == "/Common/Login/Password" || program == "/Common/Login/PasswordForSales") return "Login";
  if (program == "/Common/OTP/OTPData") return "GetUserOTPType";
  // Any Func but "2" counts as SendOTP, even one that Dispatch refuses with 090.
  if (program == "/Common/Cert/ApplyCert") return func == "2" ? "CheckOTP" : "SendOTP";
  if (program == "/Common/Cert/CheckCertStatus") return "CheckCertStatus";
  if (program == "/Common/Cert/OpenCert") return "OpenCert";
  // An empty name fits no target on the fault desk, since neither the target lists nor an armed
  // fault holds one.
  return {};
}

std::string AnswerGatewayText(Brokerage& brokerage, const std::string& body,
                              const std::optional<Fault>& fault) {
  std::string problem;
  auto request = LibraryRequest::Parse(body, problem);
  Json answer;
  std::string what = "gateway";
  if (!request) {
    // A body that cannot be parsed is refused with 090 whether or not a fault was passed in.
    LogNote("gateway request not understood: " + problem);
    answer = GatewayRefusal("090", problem);
  } else {
    what = "gateway " + request->Text("Program");
    LogReceived(what, request->fields());
    // A fault answers in place of Dispatch, so no session is opened and no OTP is sent or used up.
    // The members are not checked either, so even an incomplete request gets the fault's code.
    if (fault && std::string(FindFaultKind(fault->kind)->family) == "gateway") {
      LogNote(FaultLabel(*fault) + ": refused with " + fault->code);
      answer = GatewayRefusal(fault->code.c_str(), fault->message);
    } else if (fault && fault->kind == "situation") {
      LogNote(FaultLabel(*fault) + ": situation " + fault->value);
      answer = Success(Json::array({Json{{"Situation", fault->value}}}));
    } else {
      // Faults of other families, such as delay, do not change the answer built here.
      answer = Dispatch(brokerage, *request);
    }
  }
  LogAnswered(what, answer);
  return AnswerText(answer);
}

}  // namespace sandbox
