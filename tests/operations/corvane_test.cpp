// The Corvane invocation with its identify-number request, and the verification address.
#include <cstring>
#include <ctime>

#include "brisolt_settings.h"
#include "gateway/sha256_hex.h"
#include "gateway_fixture.h"

namespace brisolt::test {
namespace {

// A "Msg" with the eight values 1 to 8 in the order of the page address's pieces.
std::string StandardMsg() {
  // The text is put into a JSON string as it is, so the quotes of its members must already be
  // escaped, as in the hand-written RAFunc member further down. Eight different values make a
  // swapped or repeated piece of the address visible.
  return "{" + IdentifyMsgMember("BusinessNo", "1") + IdentifyMsgMember("APIVersion", "2") + IdentifyMsgMember("VerifyNo", "3") +
         IdentifyMsgMember("HashKeyNo", "4") + IdentifyMsgMember("ReturnParams", "5") + IdentifyMsgMember("MemberNo", "6") + IdentifyMsgMember("RAFunc", "7") +
         IdentifyMsgMember("IdentifyNo", "8") + "}";
}

// Selects a certificate but does not log in. The filled fields let a test see whether an
// invocation empties or keeps them, and a test that needs the login or an OTP ticket gets it
// itself.
class CorvaneTest : public GatewayOpsTest {
 protected:
  void SetUp() override {
    GatewayOpsTest::SetUp();
    // This reply stands for every invocation of the test; a test that wants a refusal queues one
    // in front of it.
    component().SetReply("CorvaneInvoke", R"({"errCode":"0"})");
    component().SetReply("selectSignerEx", R"({"errCode":"0","sn":"01AB","cn":"X","ntb":"a","nta":"b"})");
    ASSERT_EQ(api().SelectSignerEx(handle_), 0);
  }
  // Looks at the latest invocation. Without one it returns a readable text, so that a comparison
  // fails with a message instead of reading from an empty list.
  std::string PageAddress() const {
    const auto calls = component().CallsOf("CorvaneInvoke");
    if (calls.empty() || calls.back().strings.empty()) return "(no call)";
    return calls.back().strings[0].utf8;
  }
};

// Follows a deletion from end to end: the identify request goes to the query service, the values
// of its answer become the page address, the component is called with that address, and its
// success empties the certificate fields.
TEST_F(CorvaneTest, DeleteNeedsNoLoginAndSendsTheHashedRequest) {
  gateway().Enqueue(Service::Query, ScriptedAnswer{200, IdentifyNumberAnswer(StandardMsg()), {}, "normal", "", ""});
  EXPECT_EQ(api().CorvaneInvoke(handle_, "DeleteCert"), 0) << ErrorMsg();
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.port, static_cast<unsigned>(Service::Query));
  EXPECT_EQ(request.path, "/Gateway/GetIdentifyNo.ashx");
  // The hash covers the customer number, the operation, the source and the suffix, joined in this
  // order with no separator. SHA-256 has 32 bytes, hence the 64 hex digits checked next.
  const std::string hash = Sha256Hex(std::string(kIdno) + "DeleteCert" + kSource + settings::kIdentifyHashSuffix);
  ASSERT_EQ(hash.size(), 64u);
  EXPECT_EQ(request.body, std::string(R"({"MemberNo":"A123456789","RAFunc":"DeleteCert","HashKey":")") + hash +
                              R"(","Source":")" + kSource + "\"}");
  // The values must appear as 1 to 8 in this order. The member APIVersion of the message is
  // spelled ApiVersion in the address.
  EXPECT_EQ(PageAddress(),
            "P/Corvane/Corvane?BusinessNo=1&ApiVersion=2&VerifyNo=3&HashKeyNo=4&ReturnParams=5&MemberNo=6&RAFunc=7"
            "&IdentifyNo=8");
  const auto calls = component().CallsOf("CorvaneInvoke");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ints, (std::vector<std::int32_t>{900, 900}));
  // Success empties the certificate fields.
  EXPECT_STREQ(api().GetSN(handle_), "");
  EXPECT_STREQ(api().GetCN(handle_), "");
  EXPECT_STREQ(api().GetNTB(handle_), "");
  EXPECT_STREQ(api().GetNTA(handle_), "");
  EXPECT_EQ(ErrorMsg(), "");
}

// One ticket serves three attempts: the component refuses the first, the identify request of the
// second fails, and the third succeeds. Only then is the ticket gone, so a customer who cancels
// can try again without a new OTP.
TEST_F(CorvaneTest, TheOtpTicketIsUsedUpOnlyBySuccess) {
  LogIn();
  ConfirmOtp();
  // A refused invocation keeps the ticket and the certificate fields.
  gateway().Answer(Service::Query, IdentifyNumberAnswer(StandardMsg()));
  // A queued reply counts for one call. The third attempt gets the standing success from SetUp
  // again.
  component().QueueReply("CorvaneInvoke", R"({"errCode":"E01","errMsg":"cancel"})");
  EXPECT_EQ(api().CorvaneInvoke(handle_, "ApplyCert"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:E01;errMsg:CorvaneInvoke cancel");
  EXPECT_STREQ(api().GetSN(handle_), "01AB");
  // A failed identify request keeps it too, and the component is not called.
  gateway().Answer(Service::Query, R"({"Code":"001","Msg":"busy"})");
  EXPECT_EQ(api().CorvaneInvoke(handle_, "ApplyCert"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:001;errMsg:GetIdentifyNo busy");
  // The one call is that of the first attempt.
  EXPECT_EQ(component().CallCountOf("CorvaneInvoke"), 1);
  // Success consumes it.
  gateway().Answer(Service::Query, IdentifyNumberAnswer(StandardMsg()));
  EXPECT_EQ(api().CorvaneInvoke(handle_, "ApplyCert"), 0) << ErrorMsg();
  EXPECT_STREQ(api().GetSN(handle_), "");
  // RenewCert needs the same ticket that ApplyCert has just used up. No identify answer is
  // scripted here; had the call got past the ticket check, the error would name GetIdentifyNo.
  EXPECT_EQ(api().CorvaneInvoke(handle_, "RenewCert"), -1);
  EXPECT_EQ(ErrorMsg(), "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First");
}

// The members come in a mixed order, but the address keeps its own: RAFunc is first in the message
// and seventh in the address. Nothing is percent-encoded, so the & in "a&b" and the blank in "ID
// 9" stay. An empty VerifyNo is accepted, unlike a missing one.
TEST_F(CorvaneTest, ValuesGoIntoTheAddressAsTheyAre) {
  const std::string msg = "{" + IdentifyMsgMember("RAFunc", "DeleteCert") + IdentifyMsgMember("IdentifyNo", "ID 9") +
                          IdentifyMsgMember("BusinessNo", "53160947") + IdentifyMsgMember("ReturnParams", "a&b") +
                          IdentifyMsgMember("APIVersion", "1.0") + IdentifyMsgMember("VerifyNo", "") + IdentifyMsgMember("HashKeyNo", "h") +
                          IdentifyMsgMember("MemberNo", "A123456789") + "}";
  // The base address ends in a blank to show that it is neither trimmed nor completed with a
  // slash: "Corvane/Corvane" follows it directly.
  gateway().Answer(Service::Query, IdentifyNumberAnswer(msg, "https://ca.example/x "));
  EXPECT_EQ(api().CorvaneInvoke(handle_, "DeleteCert"), 0) << ErrorMsg();
  EXPECT_EQ(PageAddress(),
            "https://ca.example/x Corvane/Corvane?BusinessNo=53160947&ApiVersion=1.0&VerifyNo=&HashKeyNo=h"
            "&ReturnParams=a&b&MemberNo=A123456789&RAFunc=DeleteCert&IdentifyNo=ID 9");
}

// Msg is a string with members inside it, and the values are looked up one by one. With
// IdentifyNo, BusinessNo and APIVersion present, the search stops at VerifyNo. Where RAFunc is
// written by hand without a comma after it, the error is "No ,": the comma is what ends a value,
// so even the last member needs one.
TEST_F(CorvaneTest, ReportsTheIdentifyRequestsFailures) {
  struct Case {
    std::string answer;
    const char* errorMsg;
  } cases[] = {
      {R"({"Code":"001"})", "errCode:999;errMsg:GetIdentifyNo No Msg"},
      {R"({"Msg":"x"})", "errCode:999;errMsg:GetIdentifyNo No Code"},
      {R"({"Code":"000","Msg":{}})", "errCode:999;errMsg:GetIdentifyNo Exception"},
      {IdentifyNumberAnswer("{" + IdentifyMsgMember("IdentifyNo", "1") + IdentifyMsgMember("BusinessNo", "2") + IdentifyMsgMember("APIVersion", "3") + "}"),
       "errCode:999;errMsg:GetIdentifyNo No VerifyNo"},
      {IdentifyNumberAnswer("{" + IdentifyMsgMember("IdentifyNo", "1") + IdentifyMsgMember("BusinessNo", "2") + IdentifyMsgMember("APIVersion", "3") +
                      IdentifyMsgMember("VerifyNo", "4") + IdentifyMsgMember("HashKeyNo", "5") + IdentifyMsgMember("ReturnParams", "6") +
                      IdentifyMsgMember("MemberNo", "7") + "\\\"RAFunc\\\":\\\"8\\\"}"),
       "errCode:999;errMsg:GetIdentifyNo No ,"},
      {R"({"Code":"000","Msg":")" + StandardMsg() + "\"}", "errCode:999;errMsg:GetIdentifyNo No CorvaneURL"},
      {R"({"Code":"000","Msg":")" + StandardMsg() + R"(","CorvaneURL":[]})", "errCode:999;errMsg:GetIdentifyNo Exception"},
      {"", "errCode:999;errMsg:GetIdentifyNo No Result Data"},
      {"x", "errCode:999;errMsg:GetIdentifyNo JSON data error"},
      {"[]", "errCode:999;errMsg:GetIdentifyNo Exception"},
  };
  // Each case makes one request and takes its one answer, so nothing is left over for the next.
  for (const Case& c : cases) {
    gateway().Answer(Service::Query, c.answer);
    EXPECT_EQ(api().CorvaneInvoke(handle_, "DeleteCert"), -1) << c.answer;
    EXPECT_EQ(ErrorMsg(), c.errorMsg) << c.answer;
  }
  // No failed identify request led to an invocation, and the selected certificate is still there.
  EXPECT_EQ(component().CallCountOf("CorvaneInvoke"), 0);
  EXPECT_STREQ(api().GetSN(handle_), "01AB");
}

// A component with initWeb alone starts; each operation that needs a missing entry point fails
// as unexpected, and no session field changes.
TEST_F(GatewayOpsTest, AMissingEntryPointIsAnUnexpectedFailure) {
  // A second library instance with its own component, so the session has to come from it and not
  // from handle_. It shares the scripted gateway with the fixture.
  brisolt_test::LibraryInstance partial(brisolt_test::ComponentPlacement::kBeside,
                                        brisolt_test::ComponentVariant::kOnlyInitWeb);
  // Makes sure that the entry point is really missing; otherwise the failures below would prove
  // nothing.
  ASSERT_EQ(partial.component().entryPoints().selectSignerEx, nullptr);
  BrisoltHandle session = partial.InitializeAndCreate(kCustomer, kSource);
  const brisolt_test::BrisoltApi& lib = partial.api();
  unsigned char buffer[16];
  // The fill value shows any byte that a failed signature writes, while the length must drop to 0.
  std::memset(buffer, 0xEE, sizeof buffer);
  unsigned int length = sizeof buffer;

  EXPECT_EQ(lib.SelectSignerEx(session), -1);
  EXPECT_STREQ(lib.GetErrorMsg(session), "errCode:999;errMsg:SelectSignerEx Exception");
  EXPECT_EQ(lib.SignPkcs1(session, "d", buffer, &length), -1);
  EXPECT_STREQ(lib.GetErrorMsg(session), "errCode:999;errMsg:SignPkcs1 Exception");
  EXPECT_EQ(length, 0u);
  // The failed call has set the length to 0, so the full size has to be given again before the
  // next call.
  length = sizeof buffer;
  EXPECT_EQ(lib.SignPkcs7(session, "d", buffer, &length), -1);
  EXPECT_STREQ(lib.GetErrorMsg(session), "errCode:999;errMsg:SignPkcs7 Exception");
  EXPECT_EQ(length, 0u);
  // Checked once for both signatures, since neither may have touched the buffer.
  for (unsigned char b : buffer) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(lib.CorvaneQueryState(session), -1);
  EXPECT_STREQ(lib.GetErrorMsg(session), "errCode:999;errMsg:CorvaneQueryState Exception");
  // The identify number is asked for first; the invocation then finds no entry point.
  gateway().Answer(Service::Query, IdentifyNumberAnswer(StandardMsg()));
  EXPECT_EQ(lib.CorvaneInvoke(session, "DeleteCert"), -1);
  EXPECT_STREQ(lib.GetErrorMsg(session), "errCode:999;errMsg:CorvaneInvoke Exception");
  // The one request is that of the deletion; the state query failed before it could ask the
  // gateway.
  EXPECT_EQ(Requests().size(), 1u);

  for (auto getter : {lib.GetSN, lib.GetCN, lib.GetNTB, lib.GetNTA, lib.GetSession}) EXPECT_STREQ(getter(session), "");
  EXPECT_EQ(partial.component().CallCount(), 1) << "initWeb only";
}

// The environment is set without a handle and after the session was created, and it still decides
// where the session's next request goes.
TEST_F(CorvaneTest, TheTestEnvironmentUsesTheTestQueryService) {
  ASSERT_EQ(api().Brisolt_SetEnvironment(0), 0);
  gateway().Answer(Service::QueryTest, IdentifyNumberAnswer(StandardMsg()));
  EXPECT_EQ(api().CorvaneInvoke(handle_, "DeleteCert"), 0) << ErrorMsg();
  EXPECT_EQ(OnlyRequest().port, static_cast<unsigned>(Service::QueryTest));
}

// localtime returns storage that later calls overwrite, so the date is formatted at once and
// returned as a string. The eight digits and the terminator fit into the 16 bytes.
std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", local);
  return text;
}

TEST_F(GatewayOpsTest, TheVerificationAddressBindsTheCustomerToToday) {
  api().Login(handle_, nullptr);  // leaves an error text: no answer is scripted
  const std::string earlierError = ErrorMsg();
  ASSERT_FALSE(earlierError.empty());
  // The local date is read around the call: only a midnight between the two readings leaves
  // the call's date in doubt.
  const std::string date = TodayText();
  const std::string address = api().GetMIDwebURL(handle_);
  if (TodayText() != date) GTEST_SKIP() << "the local date changed during the call";
  ASSERT_EQ(date.size(), 8u);
  // "&HashKey=" has 9 characters, so the date starts at key + 9: four digits of the year, two of
  // the month at key + 13 and two of the day at key + 15. The hash follows at key + 17 with no
  // separator.
  const std::size_t key = address.find("&HashKey=");
  ASSERT_NE(key, std::string::npos) << address;
  EXPECT_EQ(address.substr(key + 9, 4), date.substr(0, 4)) << "year";
  EXPECT_EQ(address.substr(key + 13, 2), date.substr(4, 2)) << "month";
  EXPECT_EQ(address.substr(key + 15, 2), date.substr(6, 2)) << "day";
  // The date is in the address in clear and also goes into the hash, between customer number and
  // end, after the infix.
  const std::string hash = Sha256Hex(std::string(kIdno) + settings::kMidHashInfix + date);
  EXPECT_EQ(address, std::string("https://") + settings::kMidHost + "/Password/VerifyMID.aspx?IDNO=" + kIdno +
                         "&HashKey=" + date + hash + "&Source=" + kSource);
  EXPECT_EQ(ErrorMsg(), earlierError) << "success leaves the earlier error text";
  EXPECT_TRUE(Requests().empty() || Requests().size() == 1) << "nothing is fetched";

  ASSERT_EQ(api().Brisolt_SetEnvironment(0), 0);
  const std::string testAddress = api().GetMIDwebURL(handle_);
  // rfind with position 0 can match only at the start, so this tests a prefix. The date and the
  // hash are left out of the comparison.
  EXPECT_EQ(testAddress.rfind(std::string("https://") + settings::kMidTestHost + "/Password/VerifyMID.aspx?IDNO=", 0), 0u);
}

// The source is the last parameter, so the final 13 characters are compared, with & and the blank
// unchanged. The customer number, by contrast, is changed: z9 appears as Z9.
TEST_F(GatewayOpsTest, TheSourceTextStandsInTheAddressUnescaped) {
  brisolt_test::LibraryInstance other;
  BrisoltHandle session = other.InitializeAndCreate("z9", "A&B C");
  const std::string address = other->GetMIDwebURL(session);
  EXPECT_EQ(address.substr(address.size() - std::string("&Source=A&B C").size()), "&Source=A&B C");
  // IDNO has to follow the question mark directly. If it were missing, find would return npos and
  // the comparison would fail.
  EXPECT_EQ(address.find("IDNO=Z9&HashKey="), address.find('?') + 1);
}

}  // namespace
}  // namespace brisolt::test
