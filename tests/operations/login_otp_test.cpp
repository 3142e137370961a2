// Login, the OTP contact lookup and the OTP send and check, through the C interface against the
// loopback gateway: request bytes, the reading of the answer, and the state each call leaves.
#ifdef _WIN32
#include <windows.h>
#endif

#include "gateway_fixture.h"

namespace brisolt::test {
namespace {

using LoginTest = GatewayOpsTest;

TEST_F(LoginTest, SendsTheExactBodyToTheGatewayTextService) {
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S1"}})");
  ASSERT_EQ(api().Login(handle_, "pw"), 0) << ErrorMsg();
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.port, static_cast<unsigned>(Service::Gateway));
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/Gateway/GatewayText.ashx");
  EXPECT_EQ(request.version, "HTTP/1.0");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, std::string(R"({"Program":"/Common/Login/Password","ProgramType":"account",)") +
                              R"("IDNO":"A123456789","Func":"2","PawdType":"0","Password":"pw",)" + Tail());
  EXPECT_STREQ(api().GetSession(handle_), "S1");
  EXPECT_STREQ(ErrorMsg().c_str(), "");
}

#ifdef _WIN32
// Whether the system's Schannel clients are refused every protocol below TLS 1.2, by the keys an
// administrator sets (SECURITY.md, "TLS"; tests/wine/tls-floor.reg sets them in the Windows
// leg's Wine prefix).
bool SystemRefusesClientProtocolsBelowTls12() {
  for (const char* protocol : {"SSL 2.0", "SSL 3.0", "TLS 1.0", "TLS 1.1"}) {
    const std::string key =
        std::string("SYSTEM\\CurrentControlSet\\Control\\SecurityProviders\\SCHANNEL\\Protocols\\") + protocol +
        "\\Client";
    DWORD enabled = 1;
    DWORD size = sizeof enabled;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "Enabled", RRF_RT_REG_DWORD, nullptr, &enabled, &size) !=
            ERROR_SUCCESS ||
        enabled != 0) {
      return false;
    }
  }
  return true;
}

bool RunningUnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#endif

// The password leaves over TLS 1.2 or later only: a gateway that speaks TLS 1.0 and 1.1 alone gets
// no request, and Login fails as for any exchange that gave nothing. Natively libcurl is held to
// TLS 1.2; on Windows the exchange reads the negotiated protocol before it writes the body.
TEST_F(LoginTest, AGatewayBelowTls12NeverSeesThePassword) {
#ifdef _WIN32
  // Wine's WinINet completes TLS 1.0 and 1.1 handshakes and cannot say which protocol a
  // connection negotiated, so the DLL's own check has nothing to act on there. Under Wine this
  // shows the floor a hardened system sets (Schannel's protocol keys, in the leg's prefix)
  // holding for the DLL's exchange, as it must on a Windows where the check also runs.
  if (RunningUnderWine()) {
    ASSERT_TRUE(SystemRefusesClientProtocolsBelowTls12())
        << "under Wine the TLS 1.2 floor is the prefix's Schannel setting: import tests/wine/tls-floor.reg";
  }
#endif
  gateway().SetTlsVersions(Service::Gateway, "1.1");
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S1"}})");
  EXPECT_EQ(api().Login(handle_, "pw-floor"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:999;errMsg:Login No Result Data");
  EXPECT_STREQ(api().GetSession(handle_), "");
  EXPECT_TRUE(gateway().Requests().empty()) << "a request reached the gateway over TLS 1.1";
}

#ifdef _WIN32
// An exchange that ended normally leaves nothing of WinINet's that could call back into the DLL
// later, so the host can still unload it. (Only an exchange left at a bound while WinINet's
// worker still waits on the server keeps the DLL loaded for good.)
TEST_F(LoginTest, AnAnsweredLoginLeavesTheDllFreeToUnload) {
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S1"}})");
  ASSERT_EQ(api().Login(handle_, "pw"), 0) << ErrorMsg();
  HMODULE module = GetModuleHandleA(library_->libraryPath().c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA(library_->libraryPath().c_str()), nullptr) << "the DLL stayed loaded";
}
#endif

TEST_F(LoginTest, SalesIdsUseTheSalesProgram) {
  struct Case {
    const char* id;
    const char* program;
  } cases[] = {{"sale01", "/Common/Login/PasswordForSales"}, {"x1sale2", "/Common/Login/PasswordForSales"},
               {"abcSALE", "/Common/Login/PasswordForSales"}, {"sal9", "/Common/Login/Password"},
               {"s-ale", "/Common/Login/Password"}};
  for (const Case& c : cases) {
    BrisoltHandle session = NewSession(c.id);
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S"}})");
    EXPECT_EQ(api().Login(session, "pw"), 0);
    EXPECT_NE(OnlyRequest().body.find(std::string("\"Program\":\"") + c.program + "\""), std::string::npos) << c.id;
  }
}

TEST_F(LoginTest, PasswordsAreEscapedOnlyWhereJsonNeedsIt) {
  struct Case {
    const char* password;
    std::string written;
  } cases[] = {
      {nullptr, ""},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\xB3\x5C\xA5\x5C", "\xB3\x5C\xA5\x5C"},  // Big5 characters whose trail bytes are reverse solidi
      {"tab\there", "tab\\there"},
  };
  for (const Case& c : cases) {
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S"}})");
    api().Login(handle_, c.password);
    EXPECT_NE(OnlyRequest().body.find("\"Password\":\"" + c.written + "\","), std::string::npos)
        << (c.password ? c.password : "(null)");
  }
}

struct AnswerCase {
  const char* name;
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
  int status;
  std::string body;
  int result;
  std::string errorMsg;
  std::string sessionId;  // after the call; the earlier one is "OLD"
};

class LoginAnswers : public GatewayOpsTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(LoginAnswers, AreReadAsTheGatewayMeantThem) {
  const AnswerCase& c = GetParam();
  LogIn("OLD");
  ScriptedAnswer answer;
  answer.status = c.status;
  answer.body = c.body;
  gateway().Enqueue(Service::Gateway, answer);
  EXPECT_EQ(api().Login(handle_, "pw"), c.result);
  EXPECT_EQ(ErrorMsg(), c.errorMsg);
  EXPECT_STREQ(api().GetSession(handle_), c.sessionId.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LoginAnswers,
    testing::Values(
        AnswerCase{"Success", 200, R"({"Code":"000","datas":{"SessionID":"S2"}})", 0, "", "S2"},
        AnswerCase{"UnquotedCode", 200, R"({"Code":000,"datas":{"SessionID":12345}})", 0, "", "12345"},
        AnswerCase{"TrailingBlankInCode", 200, R"({"Code":"000 ","datas":{"SessionID":"S2"}})", 0, "", "S2"},
        AnswerCase{"SessionIdKeptAsStored", 200, R"({"Code":"000","datas":{"SessionID":"s 2  "}})", 0, "", "s 2  "},
        AnswerCase{"EmptySessionId", 200, R"({"Code":"000","datas":{"SessionID":""}})", 0, "", ""},
        AnswerCase{"ShortCode", 200, R"({"Code":"0","Message":"m"})", -1, "errCode:0;errMsg:Login m", "OLD"},
        AnswerCase{"LeadingBlankInCode", 200, R"({"Code":" 000","Message":"m"})", -1, "errCode: 000;errMsg:Login m",
                   "OLD"},
        AnswerCase{"PasswordMustChange", 200, R"({"Code":"002","Message":"x"})", 2, "errCode:002;errMsg:Login x", "OLD"},
        AnswerCase{"RefusedWithoutMessage", 200, R"({"Code":"002"})", -1, "errCode:999;errMsg:Login No Message", "OLD"},
        AnswerCase{"Refused", 200, R"({"Code":"001","Message":"wrong password"})", -1,
                   "errCode:001;errMsg:Login wrong password", "OLD"},
        AnswerCase{"NoDatas", 200, R"({"Code":"000"})", -1, "errCode:999;errMsg:Login No datas", "OLD"},
        AnswerCase{"DatasNotObject", 200, R"({"Code":"000","datas":[]})", -1, "errCode:999;errMsg:Login Exception", "OLD"},
        AnswerCase{"NoSessionId", 200, R"({"Code":"000","datas":{}})", -1, "errCode:999;errMsg:Login No SessionID", "OLD"},
        AnswerCase{"SessionIdNotText", 200, R"({"Code":"000","datas":{"SessionID":null}})", -1,
                   "errCode:999;errMsg:Login Exception", "OLD"},
        AnswerCase{"NoCode", 200, R"({"Message":"m"})", -1, "errCode:999;errMsg:Login No Code", "OLD"},
        AnswerCase{"CodeNotText", 200, R"({"Code":{"a":1}})", -1, "errCode:999;errMsg:Login Exception", "OLD"},
        AnswerCase{"MessageNotText", 200, R"({"Code":"001","Message":true})", -1, "errCode:999;errMsg:Login Exception",
                   "OLD"},
        AnswerCase{"RootArray", 200, R"([{"Code":"000"}])", -1, "errCode:999;errMsg:Login Exception", "OLD"},
        AnswerCase{"BareWord", 200, "hello", -1, "errCode:999;errMsg:Login JSON data error", "OLD"},
        AnswerCase{"TextAfterObject", 200, R"({"Code":"000"} x)", -1, "errCode:999;errMsg:Login JSON data error", "OLD"},
        AnswerCase{"Blanks", 200, " \r\n\t ", -1, "errCode:999;errMsg:Login No Result Data", "OLD"},
        AnswerCase{"Empty", 200, "", -1, "errCode:999;errMsg:Login No Result Data", "OLD"},
        AnswerCase{"ServerError", 500, R"({"Code":"000","datas":{"SessionID":"S2"}})", -1,
                   "errCode:999;errMsg:Login No Result Data", "OLD"},
        AnswerCase{"NotFound", 404, R"({"Code":"000","datas":{"SessionID":"S2"}})", -1,
                   "errCode:999;errMsg:Login No Result Data", "OLD"}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// LoggedIn is never cleared: a later Login that is refused or fails leaves the session logged in
// with its session identifier, and the gated operations still reach the gateway.
TEST_F(LoginTest, ARefusedLoginLeavesALoggedInSessionLoggedIn) {
  LogIn("FIRST");
  struct Case {
    int status;
    const char* answer;
    int result;
  } cases[] = {
      {200, R"({"Code":"001","Message":"wrong password"})", -1},
      {200, R"({"Code":"002","Message":"change it"})", 2},
      {200, R"({"Code":"000","datas":{}})", -1},
      {200, "not json", -1},
      {500, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    gateway().Reset();
    gateway().Enqueue(Service::Gateway, ScriptedAnswer{c.status, c.answer, {}, "normal", "", ""});
    EXPECT_EQ(api().Login(handle_, "pw"), c.result);
    EXPECT_STREQ(api().GetSession(handle_), "FIRST");
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"CustContact":{"TelMobile":"0911","Email":""}}})");
    EXPECT_EQ(api().GetUserOTPType(handle_), 0) << ErrorMsg();
    EXPECT_EQ(Requests().size(), 2u);
  }
}

TEST_F(LoginTest, TheEnvironmentChoosesTheGatewayForTheNextRequest) {
  EXPECT_EQ(api().Brisolt_SetEnvironment(0), 0);
  gateway().Answer(Service::GatewayTest, R"({"Code":"000","datas":{"SessionID":"T"}})");
  EXPECT_EQ(api().Login(handle_, "pw"), 0) << ErrorMsg();
  EXPECT_EQ(OnlyRequest().port, static_cast<unsigned>(Service::GatewayTest));

  gateway().Reset();
  EXPECT_EQ(api().Brisolt_SetEnvironment(2), -1);  // nothing changes
  gateway().Answer(Service::GatewayTest, R"({"Code":"000","datas":{"SessionID":"T"}})");
  EXPECT_EQ(api().Login(handle_, "pw"), 0);
  EXPECT_EQ(OnlyRequest().port, static_cast<unsigned>(Service::GatewayTest));

  gateway().Reset();
  EXPECT_EQ(api().Brisolt_SetEnvironment(1), 0);
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"P"}})");
  EXPECT_EQ(api().Login(handle_, "pw"), 0);
  EXPECT_EQ(OnlyRequest().port, static_cast<unsigned>(Service::Gateway));
}

TEST_F(LoginTest, ABig5CustomerTravelsAsItsBytes) {
  // Full-width "ａｂ" as the customer ID: upper-cased as characters, sent as Big5 bytes.
  BrisoltHandle session = NewSession("\xA2\xE9\xA2\xEA" "9");
  gateway().Reset();
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\",\"datas\":{\"SessionID\":\"\xA4\xA4\"}}");
  EXPECT_EQ(api().Login(session, "\xA4\xE5"), 0) << api().GetErrorMsg(session);
  const std::string body = OnlyRequest().body;
  EXPECT_NE(body.find("\"IDNO\":\"\xA2\xCF\xA2\xD0" "9\""), std::string::npos);
  EXPECT_NE(body.find("\"Password\":\"\xA4\xE5\""), std::string::npos);
  // The session identifier is stored as the reader holds it, in UTF-8.
  EXPECT_STREQ(api().GetSession(session), "\xE4\xB8\xAD");
}

class OtpTypeTest : public GatewayOpsTest {
 protected:
  void SetUp() override {
    GatewayOpsTest::SetUp();
    LogIn("TOKEN-9");
  }
  static std::string Contacts(const std::string& members) {
    return R"({"Code":"000","datas":{"CustContact":{)" + members + "}}}";
  }
};

TEST_F(OtpTypeTest, SendsTheTokenAndSaysWhichContactsExist) {
  struct Case {
    std::string members;
    int result;
    const char *phone, *email, *errorMsg;
  } cases[] = {
      {R"("TelMobile":"0912345678","Email":"")", 0, "0912345678", "", ""},
      {R"("TelMobile":"","Email":"a@b.tw")", 1, "", "a@b.tw", ""},
      {R"("TelMobile":"0912","Email":"a@b.tw")", 2, "0912", "a@b.tw", ""},
      {"\"TelMobile\":\"  0912  \",\"Email\":\" \t\"", 0, "0912", "", ""},  // a raw tab byte is white space
      {R"("TelMobile":"0912","Email":"\t")", 2, "0912", "\\t", ""},          // an escape is kept as written
      {R"("TelMobile":0912,"Email":"x")", 2, "0912", "x", ""},
      {R"("TelMobile":"   ","Email":"")", -1, "", "", "errCode:999;errMsg:GetUserOTPType Phone and Email are all empty"},
  };
  for (const Case& c : cases) {
    gateway().Reset();
    gateway().Answer(Service::Gateway, Contacts(c.members));
    EXPECT_EQ(api().GetUserOTPType(handle_), c.result) << c.members;
    EXPECT_STREQ(api().GetUserPhone(handle_), c.phone) << c.members;
    EXPECT_STREQ(api().GetUserEmail(handle_), c.email) << c.members;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.members;
    EXPECT_EQ(OnlyRequest().body, std::string(R"({"Program":"/Common/OTP/OTPData","ProgramType":"query",)") +
                                      R"("IDNO":"A123456789","Token":"TOKEN-9",)" + Tail());
  }
}

TEST_F(OtpTypeTest, APartialAnswerKeepsWhatWasStoredBeforeIt) {
  gateway().Answer(Service::Gateway, Contacts(R"("TelMobile":"0911","Email":"old@b.tw")"));
  ASSERT_EQ(api().GetUserOTPType(handle_), 2);
  struct Case {
    std::string answer;
    const char *errorMsg, *phone, *email;
  } cases[] = {
      {Contacts(R"("TelMobile":"0922")"), "errCode:999;errMsg:GetUserOTPType No Email", "0922", "old@b.tw"},
      {Contacts(R"("Email":"new@b.tw")"), "errCode:999;errMsg:GetUserOTPType No TelMobile", "0922", "old@b.tw"},
      {Contacts(R"("TelMobile":"0933","Email":{})"), "errCode:999;errMsg:GetUserOTPType Exception", "0933", "old@b.tw"},
      {R"({"Code":"000","datas":{}})", "errCode:999;errMsg:GetUserOTPType No CustContact", "0933", "old@b.tw"},
      {R"({"Code":"000","datas":{"CustContact":"x"}})", "errCode:999;errMsg:GetUserOTPType Exception", "0933", "old@b.tw"},
      {R"({"Code":"000"})", "errCode:999;errMsg:GetUserOTPType No datas", "0933", "old@b.tw"},
      {R"({"Code":"009","Message":"locked"})", "errCode:009;errMsg:GetUserOTPType locked", "0933", "old@b.tw"},
  };
  for (const Case& c : cases) {
    gateway().Answer(Service::Gateway, c.answer);
    EXPECT_EQ(api().GetUserOTPType(handle_), -1) << c.answer;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.answer;
    EXPECT_STREQ(api().GetUserPhone(handle_), c.phone) << c.answer;
    EXPECT_STREQ(api().GetUserEmail(handle_), c.email) << c.answer;
  }
}

class OtpTest : public GatewayOpsTest {
 protected:
  void SetUp() override {
    GatewayOpsTest::SetUp();
    LogIn("TK");
  }
};

TEST_F(OtpTest, SendChoosesTheContactMember) {
  struct Case {
    int nFunc;
    const char* contact;
    std::string members;
  } cases[] = {
      {1, "0912345678", R"("Func":"1","Token":"TK","Msisdn":"0912345678",)"},
      {2, "a@b.tw", R"("Func":"1","Token":"TK","Email":"a@b.tw",)"},
      {1, nullptr, R"("Func":"1","Token":"TK","Msisdn":"",)"},
  };
  for (const Case& c : cases) {
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000"})");
    EXPECT_EQ(api().SendOTP(handle_, c.nFunc, c.contact), 0) << ErrorMsg();
    EXPECT_EQ(OnlyRequest().body, std::string(R"({"Program":"/Common/Cert/ApplyCert","ProgramType":"query",)") +
                                      R"("IDNO":"A123456789",)" + c.members + Tail());
    EXPECT_EQ(ErrorMsg(), "");
  }
}

TEST_F(OtpTest, SendRefusesAnUnknownChannelWithoutSending) {
  for (int nFunc : {0, 3, -1}) {
    EXPECT_EQ(api().SendOTP(handle_, nFunc, "0912"), -1);
    EXPECT_EQ(ErrorMsg(), "errCode:999;errMsg:SendOTP nFunc Error");
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(OtpTest, SendReportsTheGatewaysAnswer) {
  struct Case {
    std::string answer;
    int result;
    const char* errorMsg;
  } cases[] = {
      {R"({"Code":"001","Message":"bad"})", -1, "errCode:001;errMsg:SendOTP bad"},
      {R"({"Code":"001"})", -1, "errCode:999;errMsg:SendOTP No Message"},
      {R"({"Code":"000","Message":"ignored","datas":5})", 0, ""},
      {"", -1, "errCode:999;errMsg:SendOTP No Result Data"},
  };
  for (const Case& c : cases) {
    gateway().Answer(Service::Gateway, c.answer);
    EXPECT_EQ(api().SendOTP(handle_, 2, "a@b.tw"), c.result) << c.answer;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.answer;
  }
}

TEST_F(OtpTest, CheckSetsTheTicketOnlyWhenAccepted) {
  // The ticket is seen through CorvaneInvoke's gate, which asks for it before any request.
  gateway().Answer(Service::Gateway, R"({"Code":"005","Message":"m"})");
  EXPECT_EQ(api().CheckOTP(handle_, "999999"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:005;errMsg:CheckOTP m");
  EXPECT_EQ(OnlyRequest().body, std::string(R"({"Program":"/Common/Cert/ApplyCert","ProgramType":"query",)") +
                                    R"("IDNO":"A123456789","Func":"2","Token":"TK","VaildCode":"999999",)" + Tail());
  gateway().Reset();
  EXPECT_EQ(api().CorvaneInvoke(handle_, "ApplyCert"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First");
  EXPECT_TRUE(Requests().empty());

  gateway().Answer(Service::Gateway, R"({"Code":"000"})");
  EXPECT_EQ(api().CheckOTP(handle_, "123456"), 0);
  EXPECT_EQ(ErrorMsg(), "");
  // A later wrong code leaves the ticket.
  gateway().Answer(Service::Gateway, R"({"Code":"005","Message":"m"})");
  EXPECT_EQ(api().CheckOTP(handle_, "000000"), -1);
  gateway().Reset();
  EXPECT_EQ(api().CorvaneInvoke(handle_, "ApplyCert"), -1);
  EXPECT_NE(ErrorMsg(), "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First");
  EXPECT_EQ(Requests().size(), 1u);  // the identify request was made
}

}  // namespace
}  // namespace brisolt::test
