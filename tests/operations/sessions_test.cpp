// Several sessions of one library copy used in turn, each with answers and component replies of
// its own: every call lands on its own session, and after each call every getter of every
// session still shows what that session was told.
#include <cctype>
#include <map>

#include "gateway_fixture.h"

namespace brisolt::test {
namespace {

// What the getters of one session must show.
struct Shown {
  // The customer ID upper-cased, as requests and the verification address carry it.
  std::string idno;
  // All start empty, which is what a session must show before its first call.
  std::string sessionId, phone, email, sn, cn, ntb, nta, errorMsg;
};

// Keeps the expected state apart from the library: the helpers make calls and check results but
// never write to shown_. A test must therefore update Of(i) itself after a call that changes
// something, before the next ExpectEverySessionAsShown.
class InterleavedSessions : public GatewayOpsTest {
 protected:
  void SetUp() override {
    // Has to run first, because NewSession calls through the library_ it creates. The base
    // fixture's own handle_ stays out of handles_ and is not checked.
    GatewayOpsTest::SetUp();
    for (const char* id : {"alice1", "bob22", "carol3"}) {
      BrisoltHandle handle = NewSession(id);
      handles_.push_back(handle);
      Shown shown;
      // "alice1" becomes "ALICE1"; digits pass through unchanged.
      for (const char* c = id; *c != '\0'; ++c) shown.idno += static_cast<char>(std::toupper(*c));
      shown_[handle] = shown;
    }
  }

  // Returns a reference, so that assigning to Of(i) changes what the next check expects.
  Shown& Of(int i) { return shown_[handles_[static_cast<std::size_t>(i)]]; }
  BrisoltHandle H(int i) const { return handles_[static_cast<std::size_t>(i)]; }

  // Every getter of every session, and the verification address, which names the session's own
  // customer.
  void ExpectEverySessionAsShown(const std::string& step) {
    // Goes over all three sessions, not just the one last called, so a value written to the wrong
    // session shows up at the step that wrote it.
    for (BrisoltHandle handle : handles_) {
      const Shown& s = shown_[handle];
      SCOPED_TRACE(step + ", session " + s.idno);
      EXPECT_EQ(api().GetSession(handle), s.sessionId);
      EXPECT_EQ(api().GetUserPhone(handle), s.phone);
      EXPECT_EQ(api().GetUserEmail(handle), s.email);
      EXPECT_EQ(api().GetSN(handle), s.sn);
      EXPECT_EQ(api().GetCN(handle), s.cn);
      EXPECT_EQ(api().GetNTB(handle), s.ntb);
      EXPECT_EQ(api().GetNTA(handle), s.nta);
      EXPECT_EQ(api().GetErrorMsg(handle), s.errorMsg);
      const std::string address = api().GetMIDwebURL(handle);
      // The closing "&" makes the match cover the whole ID, so a longer one that merely begins
      // with it fails.
      EXPECT_NE(address.find("?IDNO=" + s.idno + "&"), std::string::npos) << address;
      EXPECT_EQ(api().GetErrorMsg(handle), s.errorMsg) << "the address changed the error text";
    }
  }

  // The one request since the last check came from this session's customer.
  void ExpectOneRequestOf(int i, const char* member) {
    const std::vector<RecordedRequest> requests = Requests();
    // A wrong count leaves the helper here, before the Reset below, so those requests are still
    // counted by the next check.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find(std::string("\"") + member + "\":\"" + Of(i).idno + "\""), std::string::npos)
        << requests[0].body;
    // Starts the count again for the next step; without it a second call would show two requests.
    gateway().Reset();
  }

  void Login(int i, const std::string& answer, int result) {
    gateway().Answer(Service::Gateway, answer);
    EXPECT_EQ(api().Login(H(i), "pw"), result);
    ExpectOneRequestOf(i, "IDNO");
  }

  void Select(int i, const std::string& reply, int result) {
    component().QueueReply("selectSignerEx", reply);
    EXPECT_EQ(api().SelectSignerEx(H(i)), result);
    // The list also holds the calls other sessions made earlier, so the newest entry is the one to
    // read. Its second string must be this session's customer ID.
    const auto calls = component().CallsOf("selectSignerEx");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().strings.at(1).utf8, Of(i).idno);
  }

  std::vector<BrisoltHandle> handles_;
  std::map<BrisoltHandle, Shown> shown_;
};

TEST_F(InterleavedSessions, EachCallLandsOnItsOwnSession) {
  ExpectEverySessionAsShown("at the start");

  Login(0, R"({"Code":"000","datas":{"SessionID":"SID-A"}})", 0);
  Of(0).sessionId = "SID-A";
  ExpectEverySessionAsShown("A logged in");

  Login(1, R"({"Code":"000","datas":{"SessionID":"SID-B"}})", 0);
  Of(1).sessionId = "SID-B";
  ExpectEverySessionAsShown("B logged in");

  Login(2, R"({"Code":"001","Message":"wrong password"})", -1);
  // Only the error text changes: a refused login leaves the session identifier empty.
  Of(2).errorMsg = "errCode:001;errMsg:Login wrong password";
  ExpectEverySessionAsShown("C refused");

  gateway().Answer(Service::Gateway,
                   R"({"Code":"000","datas":{"CustContact":{"TelMobile":"0911-A","Email":"a@example.tw"}}})");
  // 2 means both contacts were present; B's empty Email below gives 0, phone only.
  EXPECT_EQ(api().GetUserOTPType(H(0)), 2);
  ExpectOneRequestOf(0, "IDNO");
  Of(0).phone = "0911-A";
  Of(0).email = "a@example.tw";
  ExpectEverySessionAsShown("A's contacts");

  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"CustContact":{"TelMobile":"0922-B","Email":""}}})");
  EXPECT_EQ(api().GetUserOTPType(H(1)), 0);
  ExpectOneRequestOf(1, "IDNO");
  Of(1).phone = "0922-B";
  ExpectEverySessionAsShown("B's contacts");

  // C never logged in: its gate holds while the others are logged in.
  EXPECT_EQ(api().GetUserOTPType(H(2)), -1);
  // The gate refuses before anything is sent, so the count is still zero from the reset in B's
  // check and none is needed here.
  EXPECT_TRUE(Requests().empty());
  Of(2).errorMsg = "errCode:999;errMsg:GetUserOTPType Not Initialize";
  ExpectEverySessionAsShown("C still logged out");

  Select(0, R"({"errCode":"0","sn":"SN-A","cn":"CN-A","ntb":"NTB-A","nta":"NTA-A"})", 0);
  Of(0).sn = "SN-A", Of(0).cn = "CN-A", Of(0).ntb = "NTB-A", Of(0).nta = "NTA-A";
  ExpectEverySessionAsShown("A selected");

  Select(1, R"({"errCode":"0","sn":"SN-B","cn":"CN-B","ntb":"NTB-B","nta":"NTA-B"})", 0);
  Of(1).sn = "SN-B", Of(1).cn = "CN-B", Of(1).ntb = "NTB-B", Of(1).nta = "NTA-B";
  ExpectEverySessionAsShown("B selected");

  // C is still logged out, yet the error comes from the component's reply and not from a login
  // gate. Its certificate fields stay empty.
  Select(2, R"({"errCode":"77","errMsg":"no cert"})", -1);
  Of(2).errorMsg = "errCode:77;errMsg:SelectSignerEx no cert";
  ExpectEverySessionAsShown("C refused a certificate");

  component().QueueReply("signPkcs1", R"({"errCode":"0","signature":"SIG-A"})");
  unsigned char buffer[16];
  // Goes in as the buffer's capacity, 16, and comes back as the signature's size, 5 for "SIG-A".
  unsigned int length = sizeof buffer;
  EXPECT_EQ(api().SignPkcs1(H(0), "a", buffer, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), length), "SIG-A");
  ExpectEverySessionAsShown("A signed");

  component().QueueReply("signPkcs7", R"({"errCode":"7","errMsg":"busy"})");
  // The previous call left 5 here, so the full capacity has to be set again.
  length = sizeof buffer;
  EXPECT_EQ(api().SignPkcs7(H(1), "b", buffer, &length), -1);
  Of(1).errorMsg = "errCode:7;errMsg:SignPkcs7 busy";
  ExpectEverySessionAsShown("B's signature refused");

  // B confirms an OTP; A has not, so A's application stops at its own ticket.
  gateway().Answer(Service::Gateway, R"({"Code":"000"})");
  EXPECT_EQ(api().CheckOTP(H(1), "123456"), 0);
  ExpectOneRequestOf(1, "IDNO");
  // Success clears the text left by the refused signature.
  Of(1).errorMsg = "";
  ExpectEverySessionAsShown("B's OTP confirmed");

  // A is logged in and has a certificate, so the missing ticket is what stops it; B's confirmation
  // must not open A's gate.
  EXPECT_EQ(api().CorvaneInvoke(H(0), "ApplyCert"), -1);
  EXPECT_TRUE(Requests().empty());
  Of(0).errorMsg = "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First";
  ExpectEverySessionAsShown("A has no ticket");

  // Raw strings keep the backslashes, so the quotes in msg are already escaped.
  const std::string msg = R"({\"BusinessNo\":\"1\",\"APIVersion\":\"2\",\"VerifyNo\":\"3\",\"HashKeyNo\":\"4\",)"
                          R"(\"ReturnParams\":\"5\",\"MemberNo\":\"6\",\"RAFunc\":\"7\",\"IdentifyNo\":\"8\",})";
  // The application takes two answers, one from the query service and one from the component, and
  // both must be queued before the call.
  gateway().Answer(Service::Query, IdentifyNumberAnswer(msg));
  component().QueueReply("CorvaneInvoke", R"({"errCode":"0"})");
  EXPECT_EQ(api().CorvaneInvoke(H(1), "ApplyCert"), 0) << api().GetErrorMsg(H(1));
  // The query request names the customer as MemberNo, where the gateway text requests use IDNO.
  ExpectOneRequestOf(1, "MemberNo");
  // A successful application empties the four certificate fields; B's session identifier and
  // contacts stay as they were.
  Of(1).sn = Of(1).cn = Of(1).ntb = Of(1).nta = "";
  ExpectEverySessionAsShown("B applied");

  // B's ticket is used up, A's certificate is untouched, and A's gate still passes to its ticket.
  EXPECT_EQ(api().CorvaneInvoke(H(1), "RenewCert"), -1);
  // Not checked until the final step, which covers this refusal and A's confirmation together.
  Of(1).errorMsg = "errCode:999;errMsg:CorvaneInvoke Please CheckOTP First";
  gateway().Answer(Service::Gateway, R"({"Code":"000"})");
  EXPECT_EQ(api().CheckOTP(H(0), "654321"), 0);
  ExpectOneRequestOf(0, "IDNO");
  Of(0).errorMsg = "";
  ExpectEverySessionAsShown("A's OTP confirmed");
}

}  // namespace
}  // namespace brisolt::test
