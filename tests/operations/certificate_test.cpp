// The certificate's situation at the gateway: the open-certificate notice and the state query
// that combines the component's advice with the gateway's situation code.
#include "gateway_fixture.h"

namespace brisolt::test {
namespace {

// The reply with which SetUp selects a certificate. Its serial 01AB comes back as the CertID in
// StatusBody, and all four fields are compared in LeavesTheCertificateFieldsAlone, so a change
// here has to be carried over to both.
constexpr const char* kSelected = R"({"errCode":"0","sn":"01AB","cn":"X","ntb":"a","nta":"b"})";

// Puts the code into the answer without JSON escaping, so it may hold no quote or backslash. GY
// gives {"Code":"000","datas":[{"Situation":"GY"}]}.
std::string Situation(const std::string& code) {
  return R"({"Code":"000","datas":[{"Situation":")" + code + R"("}]})";
}

// Starts each test on a logged-in session with a certificate selected, so that OpenCert is past
// its gate and has a serial to send.
class OpenCertTest : public GatewayOpsTest {
 protected:
  // The base comes first because LogIn and the selection both work on its session. A failed ASSERT
  // in SetUp keeps the test body from running, so no test goes on without a certificate.
  void SetUp() override {
    GatewayOpsTest::SetUp();
    LogIn();
    component().SetReply("selectSignerEx", kSelected);
    ASSERT_EQ(api().SelectSignerEx(handle_), 0) << ErrorMsg();
  }
  // The whole body of the status query as text. It is compared with EXPECT_EQ, so the order of the
  // members counts as much as their values.
  std::string StatusBody() const {
    return std::string(R"({"Program":"/Common/Cert/CheckCertStatus","ProgramType":"query",)") +
           R"("IDNO":"A123456789","CertID":"01AB",)" + Tail();
  }
};

// OpenCert first asks for the situation and then decides on the notice, which shows in the number
// of requests. GY, CY and EY end after the query, also with trailing blanks; GS and the lower-case
// gy go on to the notice. A status answer that cannot be used fails under the name
// CheckCertStatus, and no notice follows.
TEST_F(OpenCertTest, SendsTheNoticeOnlyWhenTheSituationNeedsOne) {
  struct Case {
    std::string status;
    int result;
    size_t requests;
    const char* errorMsg;
  } cases[] = {
      {Situation("GY"), 0, 1, ""},
      {Situation("CY"), 0, 1, ""},
      {Situation("EY"), 0, 1, ""},
      {Situation("GY  "), 0, 1, ""},
      {Situation("GS"), 0, 2, ""},
      {Situation("gy"), 0, 2, ""},
      {R"({"Code":"000","datas":[]})", -1, 1, "errCode:999;errMsg:CheckCertStatus No Situation"},
      {R"({"Code":"000"})", -1, 1, "errCode:999;errMsg:CheckCertStatus No datas"},
      {R"({"Code":"000","datas":{"Situation":"GY"}})", -1, 1, "errCode:999;errMsg:CheckCertStatus Exception"},
      {R"({"Code":"401","Message":"x"})", -1, 1, "errCode:401;errMsg:CheckCertStatus x"},
      {R"({"Code":"401"})", -1, 1, "errCode:999;errMsg:CheckCertStatus No Message"},
      {"", -1, 1, "errCode:999;errMsg:CheckCertStatus No Result Data"},
      // The last element that carries a situation decides.
      {R"({"Code":"000","datas":[{"Situation":"GS"},{"Message":"m"}]})", 0, 2, ""},
      {R"({"Code":"000","datas":[{"Situation":"GS"},{"Situation":""}]})", -1, 1,
       "errCode:999;errMsg:CheckCertStatus No Situation"},
      {R"({"Code":"000","datas":[{"Situation":"GS"},{"Situation":"GY"}]})", 0, 1, ""},
      {R"({"Code":"000","datas":[{"Situation":"GS"},5]})", -1, 1, "errCode:999;errMsg:CheckCertStatus Exception"},
      {R"({"Code":"000","datas":[{"Situation":[]}]})", -1, 1, "errCode:999;errMsg:CheckCertStatus Exception"},
  };
  for (const Case& c : cases) {
    // A case with one request leaves its second answer unused, and the requests are counted for
    // each case on its own. Starting over keeps both out of the next case.
    gateway().Reset();
    gateway().Answer(Service::Gateway, c.status);
    // The answer for the notice is queued in every case, also where none is expected; the count
    // below tells whether it was needed.
    gateway().Answer(Service::Gateway, R"({"Code":"000"})");
    EXPECT_EQ(api().OpenCert(handle_), c.result) << c.status;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.status;
    const std::vector<RecordedRequest> requests = Requests();
    // Has to be an ASSERT: the next line reads requests[0], which must exist.
    ASSERT_EQ(requests.size(), c.requests) << c.status;
    EXPECT_EQ(requests[0].body, StatusBody());
    // The notice repeats the customer and the serial of the query. Only the Program differs, and
    // its ProgramType is "query" too.
    if (requests.size() == 2) {
      EXPECT_EQ(requests[1].body, std::string(R"({"Program":"/Common/Cert/OpenCert","ProgramType":"query",)") +
                                      R"("IDNO":"A123456789","CertID":"01AB",)" + Tail());
    }
  }
}

// The situation GS makes the notice go out, so here the second answer decides the result. The
// errors carry the name OpenCert, which sets them apart from those of the status query. With the
// code 000 a "datas" of the wrong type does no harm, because only the code is needed.
TEST_F(OpenCertTest, ReportsARefusedNotice) {
  struct Case {
    std::string notice;
    int result;
    const char* errorMsg;
  } cases[] = {
      {R"({"Code":"500","Message":"busy"})", -1, "errCode:500;errMsg:OpenCert busy"},
      {R"({"Code":"500"})", -1, "errCode:999;errMsg:OpenCert No Message"},
      {R"({"Code":"000","datas":"ignored"})", 0, ""},
      {"[]", -1, "errCode:999;errMsg:OpenCert Exception"},
      {"{", -1, "errCode:999;errMsg:OpenCert JSON data error"},
  };
  for (const Case& c : cases) {
    // Answers are served in the order they are queued: the status query takes this one, the notice
    // the next. Each case uses up both, so the loop needs no reset.
    gateway().Answer(Service::Gateway, Situation("GS"));
    gateway().Answer(Service::Gateway, c.notice);
    EXPECT_EQ(api().OpenCert(handle_), c.result) << c.notice;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.notice;
  }
}

TEST_F(OpenCertTest, LeavesTheCertificateFieldsAlone) {
  gateway().Answer(Service::Gateway, R"({"Code":"401","Message":"x"})");
  EXPECT_EQ(api().OpenCert(handle_), -1);
  EXPECT_STREQ(api().GetSN(handle_), "01AB");
  EXPECT_STREQ(api().GetCN(handle_), "X");
  EXPECT_STREQ(api().GetNTB(handle_), "a");
  EXPECT_STREQ(api().GetNTA(handle_), "b");
}

// Its logged-in gate: tests/operations/gate_test.cpp.
TEST_F(GatewayOpsTest, OpenCertAsksEvenWithoutSerial) {
  // This test uses the base fixture, so the session is logged in but has no certificate selected.
  // The query still goes out, with an empty CertID, and GY makes it the only request.
  LogIn();
  gateway().Answer(Service::Gateway, Situation("GY"));
  EXPECT_EQ(api().OpenCert(handle_), 0);
  EXPECT_NE(OnlyRequest().body.find(R"("CertID":"",)"), std::string::npos);
  EXPECT_EQ(OnlyRequest().body.find("Token"), std::string::npos);
}

using QueryStateTest = GatewayOpsTest;

// Apply settles the result at once. For None and Renew the situation is asked for and can overrule
// the advice: GS, CS and ES give 4 and CR gives 3 under either. Otherwise Renew stays 2, as with
// CY or the unknown XX, while None gives 0 for GY. So Renew with CR is 3, but Renew with CY is 2.
TEST_F(QueryStateTest, CombinesTheAdviceWithTheSituation) {
  struct Case {
    const char* advice;
    const char* situation;  // null: the gateway must not be asked
    int result;
  } cases[] = {
      {"Apply", nullptr, 1}, {"None", "GS", 4}, {"None", "CS", 4}, {"None", "ES", 4}, {"None", "NN", 3},
      {"None", "GE", 3},     {"None", "CE", 3}, {"None", "EE", 3}, {"None", "GR", 3}, {"None", "CR", 3},
      {"None", "ER", 3},     {"None", "GY", 0}, {"Renew", "CR", 3}, {"Renew", "CY", 2}, {"Renew", "ES", 4},
      {"Renew", "XX", 2},
  };
  for (const Case& c : cases) {
    gateway().Reset();
    // Clears the recorded calls, so that the count of selectSignerEx below belongs to this case
    // alone.
    component().Reset();
    component().SetReply("CorvaneQueryState", std::string(R"({"suggestAction":")") + c.advice + "\"}");
    // The blanks around the serial are there on purpose: the CertID sent later must be 01AB
    // without them.
    component().SetReply("selectSignerEx", R"({"errCode":"0","sn":" 01AB ","cn":"X","ntb":"a","nta":"b"})");
    if (c.situation) gateway().Answer(Service::Gateway, Situation(c.situation));
    EXPECT_EQ(api().CorvaneQueryState(handle_), c.result) << c.advice << " " << (c.situation ? c.situation : "");
    const std::vector<RecordedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), c.situation ? 1u : 0u) << c.advice;
    // With Apply the certificate is not even selected; the selection serves only to get the serial
    // for the situation query.
    EXPECT_EQ(component().CallCountOf("selectSignerEx"), c.situation ? 1 : 0);
    if (c.situation) {
      EXPECT_NE(requests[0].body.find(R"("CertID":"01AB",)"), std::string::npos) << "the serial is trimmed";
      EXPECT_EQ(ErrorMsg(), "");
    }
  }
  // The query writes nothing into the session but its error text.
  EXPECT_STREQ(api().GetSN(handle_), "");
}

// The rows follow the order of the steps: advice, selection, situation. A null means that the step
// must not be reached. The error names the step that failed, and "none" in lower case is not a
// known advice. An empty or blank sn gives -1 with no error text, while a missing sn is reported.
TEST_F(QueryStateTest, ReportsEachStepsFailure) {
  struct Case {
    const char* advice;
    const char* selection;
    const char* status;
    const char* errorMsg;
  } cases[] = {
      {R"({"suggestAction":"none"})", nullptr, nullptr, "errCode:999;errMsg:CorvaneQueryState suggestAction error"},
      {R"({"errCode":"9","errMsg":"x"})", nullptr, nullptr, "errCode:999;errMsg:CorvaneQueryState suggestAction not found"},
      {R"({"suggestAction":["None"]})", nullptr, nullptr, "errCode:999;errMsg:CorvaneQueryState Exception"},
      {"[]", nullptr, nullptr, "errCode:999;errMsg:CorvaneQueryState Exception"},
      {"not json", nullptr, nullptr, "errCode:999;errMsg:CorvaneQueryState JSON data error"},
      {R"({"suggestAction":"None"})", R"({"errCode":"77","errMsg":"no cert"})", nullptr,
       "errCode:77;errMsg:SelectSignerEx no cert"},
      {R"({"suggestAction":"None"})", R"({"errCode":"0","sn":"   "})", nullptr, ""},
      {R"({"suggestAction":"None"})", R"({"errCode":"0","sn":""})", nullptr, ""},
      {R"({"suggestAction":"Renew"})", R"({"errCode":"0"})", nullptr, "errCode:999;errMsg:SelectSignerEx sn not found"},
      {R"({"suggestAction":"None"})", R"({"errCode":"0","sn":"01"})", R"({"Code":"000","datas":[]})",
       "errCode:999;errMsg:CheckCertStatus No Situation"},
  };
  for (const Case& c : cases) {
    gateway().Reset();
    component().Reset();
    component().SetReply("CorvaneQueryState", c.advice);
    if (c.selection) component().SetReply("selectSignerEx", c.selection);
    if (c.status) gateway().Answer(Service::Gateway, c.status);
    EXPECT_EQ(api().CorvaneQueryState(handle_), -1) << c.advice;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.advice;
    // The gateway is asked only after a valid advice and a selection that gave a serial.
    EXPECT_EQ(Requests().size(), c.status ? 1u : 0u) << c.advice;
  }
}

// The advice Apply ends the query right after the component call, so no certificate or gateway
// answer has to be scripted. The customer number is passed twice: alone, and as the S_CN of the
// filter.
TEST_F(QueryStateTest, PassesTheCustomerAndTheFilterToTheComponent) {
  component().SetReply("CorvaneQueryState", R"({"suggestAction":"Apply"})");
  EXPECT_EQ(api().CorvaneQueryState(handle_), 1);
  const auto calls = component().CallsOf("CorvaneQueryState");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].strings.size(), 2u);
  EXPECT_EQ(calls[0].strings[0].utf8, kIdno);
  EXPECT_EQ(calls[0].strings[1].utf8,
            std::string("//S_OU=The Varnock Group,S_O=Certification Service Provider,S_CN=") + kIdno + "//");
}

}  // namespace
}  // namespace brisolt::test
