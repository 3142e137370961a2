// Looking up where a one-time password can be sent.
#include "frame/failure.h"
#include "frame/user_session.h"
#include "gateway/gateway_exchange.h"
#include "platform/mb_text.h"

namespace brisolt {

namespace {

constexpr OperationTexts kGetUserOTPType("GetUserOTPType");

constexpr int kPhoneOnly = 0;
constexpr int kEmailOnly = 1;
constexpr int kBoth = 2;
constexpr int kNeither = -1;

const JsonValue& RequireMember(const JsonValue& object, const char* name) {
  const JsonValue* value = object.Find(name);
  if (value == nullptr) FailWith(std::string("No ") + name);
  return *value;
}

}  // namespace

int CUserSession::GetUserOTPType() {
  return RunReporting(kGetUserOTPType, ErrorMsg, -1, [&] {
    RequireLoggedIn(*this);
    const ServiceAnswer answer = CallGatewayTextService("/Common/OTP/OTPData", "query", IDNO, {{"Token", SessionID}});
    if (!answer.Succeeded(kGetUserOTPType, ErrorMsg)) return -1;
    const JsonValue& datas = AsObject(answer.Require("datas", "No datas"));
    const JsonValue& contact = AsObject(RequireMember(datas, "CustContact"));
    // The phone is stored before the e-mail is read, so an answer without "Email" leaves the new
    // phone beside the old address.
    UserPhone = platform::TrimMb(RequireMember(contact, "TelMobile").Text());
    UserEmail = platform::TrimMb(RequireMember(contact, "Email").Text());
    ErrorMsg.clear();
    const bool phone = !UserPhone.empty(), email = !UserEmail.empty();
    if (phone && email) return kBoth;
    if (phone) return kPhoneOnly;
    if (email) return kEmailOnly;
    ErrorMsg = kGetUserOTPType.MessageFailure("Phone and Email are all empty");
    return kNeither;
  });
}

}  // namespace brisolt
