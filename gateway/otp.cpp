// Sending a one-time password and checking the code the customer typed.
#include "frame/failure.h"
#include "frame/user_session.h"
#include "gateway/gateway_exchange.h"
#include "platform/secret_text.h"

namespace brisolt {

namespace {

constexpr OperationTexts kSendOTP("SendOTP");
constexpr OperationTexts kCheckOTP("CheckOTP");
// Both steps post to this one program; "Func" tells them apart, "1" to send and "2" to check.
constexpr const char* kApplyCert = "/Common/Cert/ApplyCert";
constexpr int kByMobile = 1;
constexpr int kByEmail = 2;

}  // namespace

int CUserSession::SendOTP(int nFunc, const char* contact) {
  return RunReporting(kSendOTP, ErrorMsg, -1, [&] {
    // Login has to come first, since the SessionID it stored goes out as "Token".
    RequireLoggedIn(*this);
    // Checked before the request is made, which lets the choice below treat every value but 1 as
    // e-mail: 1 sends "Msisdn", 2 sends "Email", and 3 fails here.
    if (nFunc != kByMobile && nFunc != kByEmail) FailWith("nFunc Error");
    const ServiceAnswer answer =
        CallGatewayTextService(kApplyCert, "query", IDNO,
                               {{"Func", "1"}, {"Token", SessionID},
                                {nFunc == kByMobile ? "Msisdn" : "Email", TextArgument(contact)}});
    if (!answer.Succeeded(kSendOTP, ErrorMsg)) return -1;
    ErrorMsg.clear();
    return 0;
  });
}

int CUserSession::CheckOTP(const char* code) {
  return RunReporting(kCheckOTP, ErrorMsg, -1, [&] {
    RequireLoggedIn(*this);
    const ServiceAnswer answer = CallGatewayTextService(
        kApplyCert, "query", IDNO, {{"Func", "2"}, {"Token", SessionID}, {"VaildCode", SecretArgument(code)}});
    if (!answer.Succeeded(kCheckOTP, ErrorMsg)) return -1;
    ErrorMsg.clear();
    // Reached only when the answer counts as a success; a refusal leaves the flag as it was.
    OTPChecked = true;
    return 0;
  });
}

}  // namespace brisolt
