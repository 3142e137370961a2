// Signing the customer in to the gateway with a password.
#include "frame/failure.h"
#include "frame/user_session.h"
#include "gateway/gateway_exchange.h"
#include "platform/mb_text.h"
#include "platform/secret_text.h"

namespace brisolt {

namespace {

// "002" is a refusal with its own result, so callers can tell it from the plain -1.
constexpr OperationTexts kLogin("Login");
constexpr int kPasswordMustChange = 2;  // the gateway's code "002"

}  // namespace

int CUserSession::Login(const char* password) {
  return RunReporting(kLogin, ErrorMsg, -1, [&] {
    RequireLibraryReady();
    // "SALE" anywhere in the ID, not just at its start, picks the sales program.
    const char* program = platform::FindMb(IDNO, "SALE") != std::string::npos ? "/Common/Login/PasswordForSales"
                                                                              : "/Common/Login/Password";
    const ServiceAnswer answer = CallGatewayTextService(
        program, "account", IDNO, {{"Func", "2"}, {"PawdType", "0"}, {"Password", SecretArgument(password)}});
    // A refusal returns before SessionID and LoggedIn are touched: code "002" gives 2, any other
    // refusal -1.
    if (!answer.Succeeded(kLogin, ErrorMsg)) return answer.Code() == "002" ? kPasswordMustChange : -1;
    const JsonValue& datas = AsObject(answer.Require("datas", "No datas"));
    const JsonValue* sessionId = datas.Find("SessionID");
    if (sessionId == nullptr) FailWith("No SessionID");
    // Stored only once the answer is known to hold a SessionID, so a missing one fails with the
    // earlier value kept. LoggedIn is set last, after the steps that can fail.
    SessionID = std::string(sessionId->StoredText());
    ErrorMsg.clear();
    LoggedIn = true;
    return 0;
  });
}

}  // namespace brisolt
