// One way of reading the component's replies, crossed with every operation that reads them
// that way: the selection, the serial selection of the state query (after "None" and after
// "Renew"), both signatures and the Corvane invocation. Each reply of the table is given to each
// operation with the members that operation needs on success; what a reply means for one
// operation's own members (a missing serial, a signature that does not fit) is in that
// operation's tests.
#include <cstring>

#include "gateway_fixture.h"
#include "test_platform.h"

namespace brisolt::test {
namespace {

// A reply; "%m" stands for the operation's own members, with their leading comma.
struct ReplyCase {
  const char* what;
  const char* reply;     // nullptr: the component returns the null string
  const char* errorMsg;  // nullptr: success; "%s" stands for the operation word
};

const ReplyCase kReplyCases[] = {
    {"success", R"({"errCode":"0"%m})", nullptr},
    {"an unquoted 0 is success", R"({"errCode":0%m})", nullptr},
    {"CR LF between tokens", "{\r\n\"errCode\"\r\n:\r\n\"0\"%m\r\n}", nullptr},
    {"CR LF after an unquoted 0", "{\"errCode\":0\r\n%m}", nullptr},
    {"CR LF inside the code", "{\"errCode\":\"\r\n0\"%m}", nullptr},
    {"refusal", R"({"errCode":"77","errMsg":"no cert"%m})", "errCode:77;errMsg:%s no cert"},
    {"refusal before the members", R"({"errCode":"7","errMsg":"busy"})", "errCode:7;errMsg:%s busy"},
    {"a quoted 00 is a refusal", R"({"errCode":"00","errMsg":"m"%m})", "errCode:00;errMsg:%s m"},
    {"a lone LF after an unquoted 0 is part of the code", "{\"errCode\":0\n,\"errMsg\":\"m\"%m}",
     "errCode:0\n;errMsg:%s m"},
    {"a Big5 refusal message", R"({"errCode":"9","errMsg":"失敗"})", "errCode:9;errMsg:%s \xA5\xA2\xB1\xD1"},
    {"refusal without errMsg", R"({"errCode":"5"%m})", "errCode:999;errMsg:%s errMsg not found"},
    {"errCode missing", R"({"errMsg":"m"%m})", "errCode:999;errMsg:%s errCode not found"},
    {"errCode missing, members only", R"({"sn":"01AB","signature":"abc"})", "errCode:999;errMsg:%s errCode not found"},
    {"not JSON", "no certificate", "errCode:999;errMsg:%s JSON data error"},
    {"not JSON, a word", "signed", "errCode:999;errMsg:%s JSON data error"},
    {"not JSON, markup", "<html>", "errCode:999;errMsg:%s JSON data error"},
    {"empty reply", "", "errCode:999;errMsg:%s JSON data error"},
    {"null reply reads as the empty text", nullptr, "errCode:999;errMsg:%s JSON data error"},
    {"array root", R"([{"errCode":"0"%m}])", "errCode:999;errMsg:%s Exception"},
    {"empty array root", "[]", "errCode:999;errMsg:%s Exception"},
    {"array of a text", R"(["01AB"])", "errCode:999;errMsg:%s Exception"},
    {"errCode an array", R"({"errCode":["0"]%m})", "errCode:999;errMsg:%s Exception"},
    {"errCode a boolean", R"({"errCode":true%m})", "errCode:999;errMsg:%s Exception"},
    {"errCode false", R"({"errCode":false%m})", "errCode:999;errMsg:%s Exception"},
};

enum class Operation { kSelect, kSerialAfterNone, kSerialAfterRenew, kSignPkcs1, kSignPkcs7, kInvoke };

struct OperationForm {
  Operation operation;
  const char* name;
  const char* word;     // in its error texts
  const char* entry;    // the entry point whose reply is read
  const char* members;  // what success needs besides the code
};

const OperationForm kOperations[] = {
    {Operation::kSelect, "SelectSignerEx", "SelectSignerEx", "selectSignerEx",
     R"(,"sn":"NEWSN","cn":"NEWCN","ntb":"NEWNTB","nta":"NEWNTA")"},
    {Operation::kSerialAfterNone, "CorvaneQueryState after None", "SelectSignerEx", "selectSignerEx",
     R"(,"sn":"01AB")"},
    {Operation::kSerialAfterRenew, "CorvaneQueryState after Renew", "SelectSignerEx", "selectSignerEx",
     R"(,"sn":"01AB")"},
    {Operation::kSignPkcs1, "SignPkcs1", "SignPkcs1", "signPkcs1", R"(,"signature":"MIIB")"},
    {Operation::kSignPkcs7, "SignPkcs7", "SignPkcs7", "signPkcs7", R"(,"signature":"MIIB")"},
    {Operation::kInvoke, "CorvaneInvoke", "CorvaneInvoke", "CorvaneInvoke", ""},
};

std::string Filled(const char* format, const std::string& marker, const std::string& value) {
  std::string text(format);
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

// Printable form of a text that may hold CR and LF, for failure messages.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return shown;
}

class ComponentReplies : public GatewayOpsTest {
 protected:
  void SetUp() override {
    GatewayOpsTest::SetUp();
    component().SetReply("CorvaneQueryState", R"({"suggestAction":"None"})");
  }

  // The session's certificate before each call.
  void SelectOld() {
    component().QueueReply("selectSignerEx",
                           R"({"errCode":"0","sn":"OLDSN","cn":"OLDCN","ntb":"OLDNTB","nta":"OLDNTA"})");
    ASSERT_EQ(api().SelectSignerEx(handle_), 0) << ErrorMsg();
  }

  // An error text that an operation which succeeds must empty (the gate refuses, nothing is sent).
  void LeaveAnErrorBehind() {
    ASSERT_EQ(api().SendOTP(handle_, 1, "0912"), -1);
    ASSERT_EQ(ErrorMsg(), "errCode:999;errMsg:SendOTP Not Initialize");
  }

  // Runs the operation with the reply queued; checks its result and what it leaves.
  void RunAndCheck(const OperationForm& op, const ReplyCase& c) {
    const bool success = c.errorMsg == nullptr;
    gateway().Reset();
    SelectOld();
    LeaveAnErrorBehind();
    if (c.reply != nullptr) component().QueueReply(op.entry, Filled(c.reply, "%m", op.members));
    else component().QueueNullReply(op.entry);
    const std::string expectedError = success ? "" : Filled(c.errorMsg, "%s", op.word);

    switch (op.operation) {
      case Operation::kSelect:
        EXPECT_EQ(api().SelectSignerEx(handle_), success ? 0 : -1);
        EXPECT_STREQ(api().GetSN(handle_), success ? "NEWSN" : "OLDSN");
        EXPECT_STREQ(api().GetCN(handle_), success ? "NEWCN" : "OLDCN");
        EXPECT_STREQ(api().GetNTB(handle_), success ? "NEWNTB" : "OLDNTB");
        EXPECT_STREQ(api().GetNTA(handle_), success ? "NEWNTA" : "OLDNTA");
        EXPECT_TRUE(Requests().empty());
        break;
      case Operation::kSerialAfterNone:
      case Operation::kSerialAfterRenew: {
        const bool renew = op.operation == Operation::kSerialAfterRenew;
        component().SetReply("CorvaneQueryState", std::string(R"({"suggestAction":")") + (renew ? "Renew" : "None") +
                                                      "\"" + stateReplyTail_ + "}");
        // A serial found asks the gateway for its situation: "GY" after None is nothing to do
        // (0), "CY" after Renew a renewal (2).
        gateway().Answer(Service::Gateway, std::string(R"({"Code":"000","datas":[{"Situation":")") +
                                               (renew ? "CY" : "GY") + "\"}]}");
        const int selections = component().CallCountOf("selectSignerEx");
        EXPECT_EQ(api().CorvaneQueryState(handle_), success ? (renew ? 2 : 0) : -1);
        EXPECT_EQ(component().CallCountOf("selectSignerEx"), selections + 1);
        EXPECT_EQ(Requests().size(), success ? 1u : 0u);
        if (success && !Requests().empty()) {
          EXPECT_NE(Requests()[0].body.find(R"("CertID":"01AB")"), std::string::npos);
        }
        // The serial selection never writes the session's certificate.
        EXPECT_STREQ(api().GetSN(handle_), "OLDSN");
        EXPECT_STREQ(api().GetNTA(handle_), "OLDNTA");
        break;
      }
      case Operation::kSignPkcs1:
      case Operation::kSignPkcs7: {
        unsigned char buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        unsigned int length = sizeof buffer;
        const auto sign = op.operation == Operation::kSignPkcs1 ? api().SignPkcs1 : api().SignPkcs7;
        EXPECT_EQ(sign(handle_, "data", buffer, &length), success ? 0 : -1);
        EXPECT_EQ(length, success ? 4u : 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), success ? 4 : 0), success ? "MIIB" : "");
        for (std::size_t i = success ? 4 : 0; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
        EXPECT_STREQ(api().GetSN(handle_), "OLDSN");
        EXPECT_TRUE(Requests().empty());
        break;
      }
      case Operation::kInvoke: {
        const std::string msg = R"({\"BusinessNo\":\"1\",\"APIVersion\":\"2\",\"VerifyNo\":\"3\",\"HashKeyNo\":\"4\",)"
                                R"(\"ReturnParams\":\"5\",\"MemberNo\":\"6\",\"RAFunc\":\"7\",\"IdentifyNo\":\"8\",})";
        gateway().Answer(Service::Query, IdentifyNumberAnswer(msg));
        EXPECT_EQ(api().CorvaneInvoke(handle_, "DeleteCert"), success ? 0 : -1);
        EXPECT_EQ(Requests().size(), 1u);
        // Success empties the certificate; anything else leaves it.
        EXPECT_STREQ(api().GetSN(handle_), success ? "" : "OLDSN");
        EXPECT_STREQ(api().GetCN(handle_), success ? "" : "OLDCN");
        EXPECT_STREQ(api().GetNTB(handle_), success ? "" : "OLDNTB");
        EXPECT_STREQ(api().GetNTA(handle_), success ? "" : "OLDNTA");
        break;
      }
    }
    EXPECT_EQ(ErrorMsg(), expectedError);
  }

  // Added to the state query's reply after its advice.
  std::string stateReplyTail_;
};

TEST_F(ComponentReplies, EveryOperationReadsTheReplyTheSameWay) {
  for (const OperationForm& op : kOperations) {
    for (const ReplyCase& c : kReplyCases) {
      SCOPED_TRACE(std::string(op.name) + ", " + c.what + ": " +
                   (c.reply != nullptr ? Shown(Filled(c.reply, "%m", op.members)) : std::string("<null>")));
      RunAndCheck(op, c);
      if (HasFatalFailure()) return;
    }
  }
}

// Every reply the component hands over is the library's to release, on success and on failure
// alike. Each operation takes long replies (a member of 64 Ki characters, 128 KiB as the
// component's string) many times over: what the heap holds afterwards must not have grown by
// anything near what the replies took.
TEST_F(ComponentReplies, EveryReplyIsReleased) {
  constexpr int kCalls = 40;
  constexpr std::size_t kReplyBytes = 2 * (std::size_t{64} << 10);
  const std::string padding = R"(,"pad":")" + std::string(kReplyBytes / 2, 'p') + "\"";
  stateReplyTail_ = padding;
  const std::string success = std::string(R"({"errCode":"0"%m)") + padding + "}";
  const std::string refusal = std::string(R"({"errCode":"7","errMsg":"busy")") + padding + "}";
  const ReplyCase cases[] = {{"a long success", success.c_str(), nullptr},
                             {"a long refusal", refusal.c_str(), "errCode:7;errMsg:%s busy"}};
  for (const OperationForm& op : kOperations) {
    for (const ReplyCase& c : cases) {
      SCOPED_TRACE(std::string(op.name) + ", " + c.what);
      RunAndCheck(op, c);  // the first call's one-time state (tables, caches) is not counted
      const std::size_t before = brisolt_test::HeapBytesInUse();
      for (int i = 0; i < kCalls && !HasFailure(); ++i) RunAndCheck(op, c);
      const std::size_t after = brisolt_test::HeapBytesInUse();
      const std::size_t grown = after > before ? after - before : 0;
      EXPECT_LT(grown, kCalls * kReplyBytes / 4) << "the heap grew by " << grown << " bytes in " << kCalls << " calls";
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace brisolt::test
