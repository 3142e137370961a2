// The logged-in gate and the OTP ticket, for every operation behind them, on a new session, on
// one whose Login was refused and on a logged-in one without a ticket: what each call reports
// and whether it reached the gateway. A gate that holds asks nothing of the gateway or the
// component.
#include <map>
#include <vector>

#include "gateway_fixture.h"

namespace brisolt::test {
namespace {

// Also the key under which the test keeps one session for each state.
enum class SessionState { kNew, kLoginRefused, kLoggedInWithoutTicket };

const char* Name(SessionState state) {
  switch (state) {
    case SessionState::kNew: return "a new session";
    case SessionState::kLoginRefused: return "a session whose Login was refused";
    default: return "a logged-in session without a ticket";
  }
}

using Call = int (*)(const brisolt_test::BrisoltApi& api, BrisoltHandle handle);

// One row of the table: a call on a session in a given state and what must come of it. The result
// is not listed because it is -1 in every row, whether the gate held or the call passed it and got
// no answer.
struct GateCase {
  SessionState state;
  const char* what;
  Call call;
  const char* errorMsg;
  std::size_t gatewayRequests;  // 0: the gate held; 1: the call passed it (no answer is scripted)
};

// Each of these fixes the arguments of one operation, so that one table can hold them all. They
// capture nothing, which is what lets them convert to the plain function pointer Call.
const Call kGetUserOTPType = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.GetUserOTPType(h); };
const Call kSendToPhone = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.SendOTP(h, 1, "0912345678"); };
const Call kSendByMail = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.SendOTP(h, 2, "a@b.c"); };
const Call kCheckOTP = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.CheckOTP(h, "123456"); };
const Call kOpenCert = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.OpenCert(h); };
const Call kApply = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.CorvaneInvoke(h, "ApplyCert"); };
const Call kRenew = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.CorvaneInvoke(h, "RenewCert"); };
const Call kDelete = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.CorvaneInvoke(h, "DeleteCert"); };
// This and the next three calls come close to "DeleteCert" or name no operation at all. They show
// that the exemption from the login needs the exact text, with no folding of case and no trimming.
const Call kDeleteLowerCase = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) {
  return a.CorvaneInvoke(h, "deletecert");
};
const Call kDeleteAndBlank = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) {
  return a.CorvaneInvoke(h, "DeleteCert ");
};
const Call kEmptyOperation = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) { return a.CorvaneInvoke(h, ""); };
const Call kNullOperation = [](const brisolt_test::BrisoltApi& a, BrisoltHandle h) {
  return a.CorvaneInvoke(h, nullptr);
};

// The sign that a deletion passed the gate: it made its identify request, for which no answer is
// scripted.
constexpr const char* kNoIdentifyAnswer = "errCode:999;errMsg:GetIdentifyNo No Result Data";
// The refusal of a logged-in session without a ticket, told apart by its text from the "Not
// Initialize" of a logged-out one.
constexpr const char* kNoTicket = "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First";

// The rows of the two logged-out states are the same.
std::vector<GateCase> LoggedOutCases(SessionState s) {
  return {
      {s, "GetUserOTPType", kGetUserOTPType, "errCode:999;errMsg:GetUserOTPType Not Initialize", 0},
      {s, "SendOTP to the phone", kSendToPhone, "errCode:999;errMsg:SendOTP Not Initialize", 0},
      {s, "SendOTP by mail", kSendByMail, "errCode:999;errMsg:SendOTP Not Initialize", 0},
      {s, "CheckOTP", kCheckOTP, "errCode:999;errMsg:CheckOTP Not Initialize", 0},
      {s, "OpenCert", kOpenCert, "errCode:999;errMsg:OpenCert Not Initialize", 0},
      {s, "CorvaneInvoke ApplyCert", kApply, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      {s, "CorvaneInvoke RenewCert", kRenew, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      {s, "CorvaneInvoke deletecert", kDeleteLowerCase, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      {s, "CorvaneInvoke 'DeleteCert '", kDeleteAndBlank, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      {s, "CorvaneInvoke ''", kEmptyOperation, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      {s, "CorvaneInvoke null", kNullOperation, "errCode:999;errMsg:CorvaneInvoke Not Initialize", 0},
      // Only the exact deletion needs no login.
      {s, "CorvaneInvoke DeleteCert", kDelete, kNoIdentifyAnswer, 1},
  };
}

// Twelve rows for each of the two logged-out states and seven for the logged-in one make 31 cases.
std::vector<GateCase> GateCases() {
  std::vector<GateCase> cases = LoggedOutCases(SessionState::kNew);
  for (const GateCase& c : LoggedOutCases(SessionState::kLoginRefused)) cases.push_back(c);
  const SessionState s = SessionState::kLoggedInWithoutTicket;
  // After the login only ApplyCert and RenewCert are still held, by the missing ticket; DeleteCert
  // needs none. OpenCert fails under the name CheckCertStatus because that query is its first
  // request.
  const std::vector<GateCase> loggedIn = {
      {s, "GetUserOTPType", kGetUserOTPType, "errCode:999;errMsg:GetUserOTPType No Result Data", 1},
      {s, "SendOTP to the phone", kSendToPhone, "errCode:999;errMsg:SendOTP No Result Data", 1},
      {s, "CheckOTP", kCheckOTP, "errCode:999;errMsg:CheckOTP No Result Data", 1},
      {s, "OpenCert", kOpenCert, "errCode:999;errMsg:CheckCertStatus No Result Data", 1},
      {s, "CorvaneInvoke ApplyCert", kApply, kNoTicket, 0},
      {s, "CorvaneInvoke RenewCert", kRenew, kNoTicket, 0},
      {s, "CorvaneInvoke DeleteCert", kDelete, kNoIdentifyAnswer, 1},
  };
  cases.insert(cases.end(), loggedIn.begin(), loggedIn.end());
  return cases;
}

TEST_F(GatewayOpsTest, TheGatesHoldBeforeAnyRequest) {
  // With success as the reply, an invocation that wrongly reached the component would not be
  // hidden behind a component error.
  component().SetReply("CorvaneInvoke", R"({"errCode":"0"})");
  std::map<SessionState, BrisoltHandle> sessions;
  // All rows of a state share one session, so they rely on no call changing that state. A
  // successful CheckOTP, for example, would give the logged-in session a ticket and spoil the rows
  // after it.
  sessions[SessionState::kNew] = NewSession("gate-new");

  // A Login refused with "password must change" leaves the session logged out.
  sessions[SessionState::kLoginRefused] = NewSession("gate-refused");
  gateway().Answer(Service::Gateway, R"({"Code":"002","Message":"change it"})");
  // The code 002 makes Login return 2 instead of -1, yet the session must count as logged out.
  ASSERT_EQ(api().Login(sessions[SessionState::kLoginRefused], "pw"), 2);

  sessions[SessionState::kLoggedInWithoutTicket] = NewSession("gate-in");
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S-IN"}})");
  ASSERT_EQ(api().Login(sessions[SessionState::kLoggedInWithoutTicket], "pw"), 0);

  for (const GateCase& c : GateCases()) {
    SCOPED_TRACE(std::string(c.what) + " on " + Name(c.state));
    // Drops the requests of the logins and of the earlier rows, so that the count belongs to this
    // call. No answer is queued afterwards, which is what the "No Result Data" texts depend on.
    gateway().Reset();
    const BrisoltHandle session = sessions[c.state];
    // The component's count keeps growing over the test, so only the difference made by this call
    // is compared.
    const int componentCalls = component().CallCount();
    EXPECT_EQ(c.call(api(), session), -1);
    EXPECT_STREQ(api().GetErrorMsg(session), c.errorMsg);
    EXPECT_EQ(Requests().size(), c.gatewayRequests);
    // Holds for the calls that pass the gate too: without an answer from the gateway they end
    // before they need the component.
    EXPECT_EQ(component().CallCount(), componentCalls) << "the component was called";
  }
}

}  // namespace
}  // namespace brisolt::test
