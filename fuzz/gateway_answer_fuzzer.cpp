// The answer handling of every gateway operation: the fuzz input is the answer (or, split at
// NUL bytes, the answers of the operation's exchanges, in order) of the in-memory exchange.
// Each operation must end with one of its documented results and leave either the empty text
// or one of its error texts in ErrorMsg.
//
// Input: byte 0 chooses the operation, byte 1 the session's customer ID and SendOTP's channel;
// the rest are the answers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_exchange.h"
#include "frame/user_session.h"
#include "fuzz_library.h"
#include "gateway/identify_no.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& error) {
  std::fprintf(stderr, "gateway answer fuzzer: %s (ErrorMsg \"%s\")\n", what, error.c_str());
  std::abort();
}

void Expect(bool condition, const char* what, const std::string& error) {
  if (!condition) Fault(what, error);
}

// Result and ErrorMsg of a session operation whose results are 0 for success and `others`.
void ExpectOutcome(int result, std::initializer_list<int> allowed, const std::string& error, const char* word) {
  bool known = false;
  for (int value : allowed) known = known || value == result;
  Expect(known, "an undocumented result", error);
  Expect(brisolt_fuzz::IsErrorTextForm(error, word), "ErrorMsg is neither empty nor an error text", error);
  if (result == -1) Expect(!error.empty(), "failure with an empty ErrorMsg", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brisolt_fuzz::MakeLibraryReady();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint8_t operation = data[0] % 6;
  const std::uint8_t variant = data[1];
  const std::string_view answers(reinterpret_cast<const char*>(data + 2), size - 2);
  brisolt_fuzz::SetAnswers(brisolt_fuzz::SplitAtNul(answers));

  brisolt::CUserSession session((variant & 1) != 0 ? "SALE0001" : "A123456789");
  session.SessionID = "S1";
  session.SN = "01AB";
  session.LoggedIn = operation != 0;
  const std::string& error = session.ErrorMsg;

  switch (operation) {
    case 0: {
      const int result = session.Login("pw\"\\");
      ExpectOutcome(result, {0, -1, 2}, error, "Login");
      if (result == 0) Expect(error.empty() && session.LoggedIn, "Login succeeded without its effects", error);
      if (result == 2) Expect(error.rfind("errCode:002;errMsg:Login ", 0) == 0, "result 2 without code 002", error);
      if (result != 0) Expect(!session.LoggedIn, "a failed Login logged in", error);
      break;
    }
    case 1: {
      const int result = session.GetUserOTPType();
      ExpectOutcome(result, {0, 1, 2, -1}, error, "GetUserOTPType");
      if (result >= 0) Expect(error.empty(), "a contact type with an error text", error);
      if (result == 0) Expect(!session.UserPhone.empty() && session.UserEmail.empty(), "type 0 is not phone only", error);
      if (result == 1) Expect(session.UserPhone.empty() && !session.UserEmail.empty(), "type 1 is not e-mail only", error);
      if (result == 2) Expect(!session.UserPhone.empty() && !session.UserEmail.empty(), "type 2 is not both", error);
      break;
    }
    case 2: {
      const int result = session.SendOTP((variant & 2) != 0 ? 1 : 2, "0912\"345");
      ExpectOutcome(result, {0, -1}, error, "SendOTP");
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      break;
    }
    case 3: {
      const int result = session.CheckOTP("12\\34");
      ExpectOutcome(result, {0, -1}, error, "CheckOTP");
      Expect((result == 0) == session.OTPChecked, "OTPChecked does not follow the result", error);
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      break;
    }
    case 4: {
      const int result = session.OpenCert();
      Expect(result == 0 || result == -1, "an undocumented result", error);
      Expect(brisolt_fuzz::IsErrorTextForm(error, "OpenCert") || brisolt_fuzz::IsErrorTextForm(error, "CheckCertStatus"),
             "ErrorMsg is neither empty nor an error text", error);
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      Expect(brisolt_fuzz::SentBodies().size() <= 2, "more than two requests", error);
      break;
    }
    default: {
      std::string errorText = "stale";
      const brisolt::IdentifyNoReply reply = brisolt::GetIdentifyNo(session.IDNO, "ApplyCert", errorText);
      Expect(errorText != "stale", "GetIdentifyNo left the error text as it was", errorText);
      Expect(brisolt_fuzz::IsErrorTextForm(errorText, "GetIdentifyNo"), "not an error text", errorText);
      if (errorText.rfind("errCode:999;", 0) != 0 && !errorText.empty()) {
        Expect(reply.IdentifyNo.empty() && reply.CorvaneURL.empty(), "a refusal with a filled record", errorText);
      }
      break;
    }
  }
  Expect(brisolt_fuzz::SentBodies().size() >= 1 || operation == 2, "the operation sent nothing", error);
  return 0;
}
