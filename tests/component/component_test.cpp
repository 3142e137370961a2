// The signing component bridge through the C interface: what the library hands the component,
// how it reads the replies, the signature buffer, and the serialisation of the component.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library_instance.h"

namespace {

using brisolt_test::BrisoltApi;
using brisolt_test::ComponentDouble;
using brisolt_test::LibraryInstance;
using brisolt_test::RecordedCall;

// Start of the certificate filter that a session uses until the environment is changed. The
// customer id and "//" complete it, so the filter for AB12 ends in "S_CN=AB12//".
constexpr const char* kProductionPrefix = "//S_OU=The Varnock Group,S_O=Certification Service Provider,S_CN=";
// Start of the filter after Brisolt_SetEnvironment(0). It differs from the other prefix only in
// its S_O part, and the id and "//" are appended in the same way.
constexpr const char* kEvaluationPrefix =
    "//S_OU=The Varnock Group,S_O=Certificate Service Provider - Evaluation Only,S_CN=";

// Widens char by char without any decoding, so it is right for 7-bit text only. Where char is
// signed, a byte such as 0xA4 would become the unit 0xFFA4.
std::u16string Ascii16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A component reply in UTF-8, or the null string.
struct Reply {
  // Implicit, so a table row can hold a bare string literal. The text must not be a null pointer,
  // because std::string cannot be built from one; a null reply is spelled Reply::Null().
  Reply(const char* text) : utf8(text) {}  // NOLINT: tables read better without a wrapper call
  static Reply Null() { return Reply(); }
  std::optional<std::string> utf8;

 private:
  // Private, so a reply without text can only be made through Null() and never by leaving out a
  // value in a table.
  Reply() = default;
};

// Lines up one reply for one coming call of the entry. The tests use SetReply instead where
// several calls are to get the same answer.
void Queue(const ComponentDouble& component, const std::string& entry, const Reply& reply) {
  if (reply.utf8) component.QueueReply(entry, *reply.utf8);
  else component.QueueNullReply(entry);
}

// Printable form of a text that may hold CR and LF, for failure messages.
std::string Shown(const Reply& reply) {
  // Keeps a null reply apart from an empty one, which prints as nothing.
  if (!reply.utf8) return "<null>";
  std::string shown;
  for (char c : *reply.utf8) {
    // Each control character becomes two visible ones, so "a\r\nb" prints as a\r\nb on a single
    // line and a lone CR can be told from a pair.
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else shown += c;
  }
  return shown;
}

// Polls up to 3000 times with a sleep of at least 1 ms after each miss, so it gives up after three
// seconds or somewhat more. The condition is evaluated on the calling thread.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look after the last sleep, so a condition that came true during that sleep still
  // counts.
  return condition();
}

// GoogleTest builds a new fixture object for each test. The tests rely on that: they assert
// absolute call counts and positions in the component's record, not just differences.
class ComponentBridge : public ::testing::Test {
 protected:
  // The id AB12 comes back in the expected filters and id arguments. By the time a test body runs,
  // the component has already recorded one call, initWeb, at index 0.
  void SetUp() override { session_ = library_.InitializeAndCreate("AB12"); }

  const BrisoltApi& api() const { return library_.api(); }
  const ComponentDouble& component() const { return library_.component(); }
  // Returns a copy, so the text stays as it was when later calls change the session's error.
  std::string ErrorMsg() const { return api().GetErrorMsg(session_); }

  struct Certificate {
    std::string sn, cn, ntb, nta;
    // All four values must agree, so a partly overwritten certificate does not compare equal to
    // the old one.
    bool operator==(const Certificate& o) const { return sn == o.sn && cn == o.cn && ntb == o.ntb && nta == o.nta; }
  };
  // Filled by position: the getters must stay in the order of the fields sn, cn, ntb, nta. As all
  // four are strings, a swap would compile unnoticed.
  Certificate Held() const {
    return {api().GetSN(session_), api().GetCN(session_), api().GetNTB(session_), api().GetNTA(session_)};
  }

  // Gives the session a known certificate through a successful selection.
  void SelectOld() {
    // Every value starts with OLD, so after a later selection fails halfway each field shows
    // whether it was overwritten.
    component().QueueReply("selectSignerEx",
                           R"({"errCode":"0","sn":"OLDSN","cn":"OLDCN","ntb":"OLDNTB","nta":"OLDNTA"})");
    // A failing ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(api().SelectSignerEx(session_), 0) << ErrorMsg();
  }

  // A failed signature, so that an ErrorMsg emptied by the next operation shows.
  void LeaveAnErrorBehind() {
    // The queued refusal is used up by the signature just below, so the next operation does not
    // get it.
    component().QueueReply("signPkcs1", R"({"errCode":"3","errMsg":"before"})");
    unsigned char buffer[8];
    unsigned int length = sizeof buffer;
    ASSERT_EQ(api().SignPkcs1(session_, "x", buffer, &length), -1);
    // Proves that there is a text to be emptied; without it, a later check for an empty ErrorMsg
    // could pass on a session that never had an error. The operation's word stands before the
    // component's own message.
    ASSERT_EQ(ErrorMsg(), "errCode:3;errMsg:SignPkcs1 before");
  }

  // Every string the library handed the component had the component's layout.
  void ExpectEveryStringWellFormed() const {
    // With no recorded call the loop checks nothing, so the tests that use this helper also assert
    // how many calls there were.
    for (const RecordedCall& call : component().Calls()) {
      for (const auto& s : call.strings) {
        // An absent value has to arrive as an empty string and not as null, which is why null
        // fails here whatever the layout.
        EXPECT_FALSE(s.isNull) << call.entry;
        EXPECT_TRUE(s.layoutOk) << call.entry << " " << s.utf8;
      }
    }
  }

  LibraryInstance library_;
  BrisoltHandle session_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Arguments

TEST_F(ComponentBridge, SelectSignerExPassesFilterIdnoAnEmptyStringAnd1036) {
  // Pins the lengths of the two constants, so a character lost or added while editing them fails
  // here before any filter is compared.
  ASSERT_EQ(std::strlen(kProductionPrefix), 65u);
  ASSERT_EQ(std::strlen(kEvaluationPrefix), 81u);
  ASSERT_EQ(api().SelectSignerEx(session_), 0) << ErrorMsg();
  // The session already exists at this point. Its second selection still has to carry the other
  // prefix, so the filter must follow the environment at the time of the call and cannot be fixed
  // when the session is created.
  ASSERT_EQ(api().Brisolt_SetEnvironment(0), 0);
  ASSERT_EQ(api().SelectSignerEx(session_), 0) << ErrorMsg();

  const auto calls = component().CallsOf("selectSignerEx");
  // An ASSERT, because the loop below uses the call index for the two-element filter array as
  // well.
  ASSERT_EQ(calls.size(), 2u);
  const std::u16string filters[] = {Ascii16(std::string(kProductionPrefix) + "AB12//"),
                                    Ascii16(std::string(kEvaluationPrefix) + "AB12//")};
  for (size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].strings.size(), 3u);
    EXPECT_EQ(calls[i].strings[0].units, filters[i]);
    EXPECT_EQ(calls[i].strings[1].units, u"AB12");
    // Checked apart from the units, since a null string and an empty one could both show no units.
    EXPECT_FALSE(calls[i].strings[2].isNull);
    EXPECT_EQ(calls[i].strings[2].units, u"");
    // Comparing the whole vector pins the number of integer arguments as well as the value.
    EXPECT_EQ(calls[i].ints, std::vector<std::int32_t>{1036});
  }
  ExpectEveryStringWellFormed();
}

TEST_F(ComponentBridge, CorvaneQueryStatePassesIdnoAndFilter) {
  // A standing reply, since the query is made twice, once in each environment.
  component().SetReply("CorvaneQueryState", R"({"suggestAction":"Apply"})");
  EXPECT_EQ(api().CorvaneQueryState(session_), 1);
  EXPECT_EQ(ErrorMsg(), "");
  ASSERT_EQ(api().Brisolt_SetEnvironment(0), 0);
  EXPECT_EQ(api().CorvaneQueryState(session_), 1);

  const auto calls = component().CallsOf("CorvaneQueryState");
  ASSERT_EQ(calls.size(), 2u);
  // The order is the reverse of selectSignerEx: here the id comes first and the filter second.
  EXPECT_EQ(calls[0].strings[0].units, u"AB12");
  EXPECT_EQ(calls[0].strings[1].units, Ascii16(std::string(kProductionPrefix) + "AB12//"));
  EXPECT_EQ(calls[1].strings[1].units, Ascii16(std::string(kEvaluationPrefix) + "AB12//"));
  EXPECT_TRUE(calls[0].ints.empty());
  // "Apply" needs no certificate: nothing is selected.
  EXPECT_EQ(component().CallCountOf("selectSignerEx"), 0);
  ExpectEveryStringWellFormed();
}

TEST_F(ComponentBridge, SerialSelectionOfTheStateQueryUsesTheSameArguments) {
  // Gives the session known values, so a write by the query's own selection would be noticed at
  // the end.
  SelectOld();
  component().SetReply("CorvaneQueryState", R"({"suggestAction":"None"})");
  // A serial that is blank after trimming ends the query before the gateway is asked.
  component().QueueReply("selectSignerEx", R"({"errCode":"0","sn":"   ","cn":"NEW","ntb":"N","nta":"N"})");
  // A blank serial gives -1 with an empty error text, unlike the refusals and unreadable replies,
  // which leave a message.
  EXPECT_EQ(api().CorvaneQueryState(session_), -1);
  EXPECT_EQ(ErrorMsg(), "");

  const auto calls = component().Calls();
  ASSERT_EQ(calls.size(), 4u);  // initWeb, the first selection, the query, its selection
  EXPECT_EQ(calls[2].entry, "CorvaneQueryState");
  EXPECT_EQ(calls[3].entry, "selectSignerEx");
  // The selection made inside the query puts the filter before the id, although the query itself
  // passes them the other way round.
  EXPECT_EQ(calls[3].strings[0].units, Ascii16(std::string(kProductionPrefix) + "AB12//"));
  EXPECT_EQ(calls[3].strings[1].units, u"AB12");
  EXPECT_FALSE(calls[3].strings[2].isNull);
  EXPECT_EQ(calls[3].strings[2].units, u"");
  EXPECT_EQ(calls[3].ints, std::vector<std::int32_t>{1036});
  // The serial selection never writes the session's certificate.
  EXPECT_TRUE(Held() == (Certificate{"OLDSN", "OLDCN", "OLDNTB", "OLDNTA"}));
  ExpectEveryStringWellFormed();
}

TEST_F(ComponentBridge, SigningPassesTheTextAndItsFlag) {
  unsigned char buffer[64];
  unsigned int length = sizeof buffer;
  // The literal is split because a hex escape takes in every hex digit that follows, and a, b and
  // c are hex digits. The two bytes A4 A4 become the single unit U+4E2D.
  ASSERT_EQ(api().SignPkcs1(session_, "\xA4\xA4" "abc", buffer, &length), 0) << ErrorMsg();
  // The length goes in as the capacity and comes back as the size of the signature, so it has to
  // be set again before each call.
  length = sizeof buffer;
  ASSERT_EQ(api().SignPkcs7(session_, "plain text", buffer, &length), 0) << ErrorMsg();
  length = sizeof buffer;
  ASSERT_EQ(api().SignPkcs1(session_, nullptr, buffer, &length), 0) << ErrorMsg();
  length = sizeof buffer;
  ASSERT_EQ(api().SignPkcs7(session_, "", buffer, &length), 0) << ErrorMsg();
  // Trail bytes with the value of a reverse solidus belong to their characters.
  length = sizeof buffer;
  // Five bytes that make three characters: B3 5C, A5 5C and a real backslash. Treating each 5C as
  // a backslash would give a different text.
  ASSERT_EQ(api().SignPkcs7(session_, "\xB3\x5C\xA5\x5C\\", buffer, &length), 0) << ErrorMsg();

  const auto calls = component().Calls();
  // initWeb and the five signatures. This session has selected nothing, and signing does not add a
  // selection for it.
  ASSERT_EQ(calls.size(), 6u);
  struct Expected {
    const char* entry;
    std::u16string data;
    std::int32_t flag;
  };
  // The flag depends on the operation and not on the text: 257 goes with signPkcs1 and 1 with
  // signPkcs7, for empty texts too.
  const Expected expected[] = {{"signPkcs1", u"\u4E2Dabc", 257},
                               {"signPkcs7", u"plain text", 1},
                               {"signPkcs1", u"", 257},
                               {"signPkcs7", u"", 1},
                               {"signPkcs7", u"\u8A31\u529F\\", 1}};
  for (size_t i = 0; i < 5; ++i) {
    // Skips initWeb at index 0.
    const RecordedCall& call = calls[i + 1];
    EXPECT_EQ(call.entry, expected[i].entry);
    ASSERT_EQ(call.strings.size(), 1u);
    EXPECT_FALSE(call.strings[0].isNull) << "a null text to sign is the empty string";
    EXPECT_EQ(call.strings[0].units, expected[i].data);
    EXPECT_EQ(call.ints, std::vector<std::int32_t>{expected[i].flag});
  }
  ExpectEveryStringWellFormed();
}

// ---------------------------------------------------------------------------------------------
// SelectSignerEx replies

struct SelectionCase {
  const char* what;
  Reply reply;
  int result;
  const char* errorMsg;
  // This and the next three fields are what the session holds after the call, also when the
  // selection fails.
  const char* sn;
  const char* cn;
  const char* ntb;
  const char* nta;
};

// The rows show that the values are stored one at a time in the order sn, cn, ntb, nta. A failure
// keeps those already read and leaves the rest old: with cn missing, sn is new and the other three
// are OLD. An absent value reports "not found", one of the wrong type "Exception". Only the pair
// CR LF is removed, in one pass: "b\r\r\n" becomes "b\r", and "\n\r" stays.
const SelectionCase kSelectionCases[] = {
    {"ntb and nta missing", R"({"errCode":"0","sn":"01AB","cn":"X"})", -1,
     "errCode:999;errMsg:SelectSignerEx ntb not found", "01AB", "X", "OLDNTB", "OLDNTA"},
    {"sn missing", R"({"errCode":"0","cn":"X","ntb":"a","nta":"b"})", -1,
     "errCode:999;errMsg:SelectSignerEx sn not found", "OLDSN", "OLDCN", "OLDNTB", "OLDNTA"},
    {"cn missing", R"({"errCode":"0","sn":"01AB","ntb":"a","nta":"b"})", -1,
     "errCode:999;errMsg:SelectSignerEx cn not found", "01AB", "OLDCN", "OLDNTB", "OLDNTA"},
    {"nta missing", R"({"errCode":"0","sn":"01AB","cn":"X","ntb":"a"})", -1,
     "errCode:999;errMsg:SelectSignerEx nta not found", "01AB", "X", "a", "OLDNTA"},
    {"sn an object", R"({"errCode":"0","sn":{"v":"1"},"cn":"X","ntb":"a","nta":"b"})", -1,
     "errCode:999;errMsg:SelectSignerEx Exception", "OLDSN", "OLDCN", "OLDNTB", "OLDNTA"},
    {"ntb null", R"({"errCode":"0","sn":"01AB","cn":"X","ntb":null,"nta":"b"})", -1,
     "errCode:999;errMsg:SelectSignerEx Exception", "01AB", "X", "OLDNTB", "OLDNTA"},
    {"CR LF pairs inside values", "{\"errCode\":\"0\",\"sn\":\"01\r\nAB\",\"cn\":\"X\r\n\r\n\",\"ntb\":\"a\",\"nta\":\"b\"}",
     0, "", "01AB", "X", "a", "b"},
    {"lone CR and LF inside values stay", "{\"errCode\":\"0\",\"sn\":\"01\nAB\",\"cn\":\"X\rY\",\"ntb\":\"a\n\rb\",\"nta\":\"b\r\r\n\"}",
     0, "", "01\nAB", "X\rY", "a\n\rb", "b\r"},
    {"Big5 texts", R"({"errCode":"0","sn":"01AB","cn":"中文","ntb":"a","nta":"b"})", 0, "", "01AB",
     "\xA4\xA4\xA4\xE5", "a", "b"},
};

TEST_F(ComponentBridge, SelectSignerExReadsItsReply) {
  for (const SelectionCase& c : kSelectionCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Shown(c.reply));
    // Repeated for every row, because the row before may have replaced some or all of the values.
    SelectOld();
    LeaveAnErrorBehind();
    // Queued only after the two helpers. SelectOld calls selectSignerEx as well and would
    // otherwise use up the reply meant for this row.
    Queue(component(), "selectSignerEx", c.reply);
    EXPECT_EQ(api().SelectSignerEx(session_), c.result);
    EXPECT_EQ(ErrorMsg(), c.errorMsg);
    // Compared field by field, so a failure names the value that went wrong.
    EXPECT_EQ(api().GetSN(session_), std::string(c.sn));
    EXPECT_EQ(api().GetCN(session_), std::string(c.cn));
    EXPECT_EQ(api().GetNTB(session_), std::string(c.ntb));
    EXPECT_EQ(api().GetNTA(session_), std::string(c.nta));
  }
}

// ---------------------------------------------------------------------------------------------
// CorvaneQueryState: the component's advice, and the serial selection behind "None" and "Renew"

struct QueryCase {
  const char* what;
  Reply reply;
  int result;
  // The full text expected after the call; an empty string means that the error left behind
  // earlier must have been cleared.
  const char* errorMsg;
};

// The advice must match in case, but may be unquoted or broken by a CR LF pair. A reply that
// cannot be parsed, a null one included, is a "JSON data error"; a readable object without the
// advice is "not found"; an array at the root, or an object or null as the advice, ends in
// "Exception". The component's own errCode is not passed on: code 9 shows up only as advice not
// found.
const QueryCase kAdviceCases[] = {
    {"Apply", R"({"suggestAction":"Apply"})", 1, ""},
    {"Apply unquoted", R"({"suggestAction":Apply})", 1, ""},
    {"Apply split by CR LF", "{\"suggestAction\":\"Ap\r\nply\"}", 1, ""},
    {"lower case is no advice", R"({"suggestAction":"none"})", -1,
     "errCode:999;errMsg:CorvaneQueryState suggestAction error"},
    {"unknown word", R"({"suggestAction":"Later"})", -1, "errCode:999;errMsg:CorvaneQueryState suggestAction error"},
    {"a component error carries no advice", R"({"errCode":"9","errMsg":"x"})", -1,
     "errCode:999;errMsg:CorvaneQueryState suggestAction not found"},
    {"not JSON", "Apply", -1, "errCode:999;errMsg:CorvaneQueryState JSON data error"},
    {"null reply", Reply::Null(), -1, "errCode:999;errMsg:CorvaneQueryState JSON data error"},
    {"array root", R"([{"suggestAction":"Apply"}])", -1, "errCode:999;errMsg:CorvaneQueryState Exception"},
    {"advice an object", R"({"suggestAction":{"a":"Apply"}})", -1, "errCode:999;errMsg:CorvaneQueryState Exception"},
    {"advice null", R"({"suggestAction":null})", -1, "errCode:999;errMsg:CorvaneQueryState Exception"},
};

TEST_F(ComponentBridge, CorvaneQueryStateReadsTheAdvice) {
  for (const QueryCase& c : kAdviceCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Shown(c.reply));
    // Nothing is selected in this test, and the failing signature must not select either, or the
    // zero count after the loop would not hold.
    LeaveAnErrorBehind();
    Queue(component(), "CorvaneQueryState", c.reply);
    EXPECT_EQ(api().CorvaneQueryState(session_), c.result);
    EXPECT_EQ(ErrorMsg(), c.errorMsg);
  }
  // None of these needed a certificate.
  EXPECT_EQ(component().CallCountOf("selectSignerEx"), 0);
}

// Failures to read the serial carry the word SelectSignerEx, although the host called
// CorvaneQueryState. A serial of nothing but spaces and tabs counts as empty and returns -1
// without a text.
const QueryCase kSerialCases[] = {
    {"no sn", R"({"errCode":"0","cn":"X"})", -1, "errCode:999;errMsg:SelectSignerEx sn not found"},
    {"sn an array", R"({"errCode":"0","sn":["01AB"]})", -1, "errCode:999;errMsg:SelectSignerEx Exception"},
    {"empty sn", R"({"errCode":"0","sn":""})", -1, ""},
    {"blank sn", R"({"errCode":"0","sn":"   "})", -1, ""},
    {"blank sn with tabs", "{\"errCode\":\"0\",\"sn\":\" \t \"}", -1, ""},
};

TEST_F(ComponentBridge, CorvaneQueryStateReportsTheSerialSelection) {
  SelectOld();
  // Both words lead to the serial selection and must report its failures alike.
  for (const char* advice : {R"({"suggestAction":"None"})", R"({"suggestAction":"Renew"})"}) {
    // Set once for all rows of the inner loop; only the selection's reply changes from row to row.
    component().SetReply("CorvaneQueryState", advice);
    for (const QueryCase& c : kSerialCases) {
      SCOPED_TRACE(std::string(advice) + " " + c.what + ": " + Shown(c.reply));
      LeaveAnErrorBehind();
      Queue(component(), "selectSignerEx", c.reply);
      // Taken after the failing signature, so that the increase by one belongs to the state query
      // alone.
      const int selectionsBefore = component().CallCountOf("selectSignerEx");
      EXPECT_EQ(api().CorvaneQueryState(session_), c.result);
      EXPECT_EQ(ErrorMsg(), c.errorMsg);
      EXPECT_EQ(component().CallCountOf("selectSignerEx"), selectionsBefore + 1);
      EXPECT_TRUE(Held() == (Certificate{"OLDSN", "OLDCN", "OLDNTB", "OLDNTA"}));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Signing

using SignExport = int (*)(BrisoltHandle, const char*, unsigned char*, unsigned int*);

// The word appears in the error texts and the entry is the component's name for the same
// operation, so one table of cases serves both signatures.
struct SignOperation {
  const char* word;
  const char* entry;
  // A function and not a stored pointer: the table is built before any test has a library, so the
  // export can only be fetched from the api of the running test.
  SignExport (*pick)(const BrisoltApi& api);
};

const SignOperation kSignOperations[] = {
    {"SignPkcs1", "signPkcs1", [](const BrisoltApi& a) -> SignExport { return a.SignPkcs1; }},
    {"SignPkcs7", "signPkcs7", [](const BrisoltApi& a) -> SignExport { return a.SignPkcs7; }},
};

// What the host passes for the buffer and the length.
enum class HostPointers { Both, NullBuffer, NullLength };

struct SignCase {
  const char* what;
  Reply reply;
  // The capacity the host states. The real buffer is always 40 bytes, so a write beyond the stated
  // capacity stays inside it and shows as a changed filler byte.
  unsigned int capacity;
  int result;
  // Its size is also the length expected back. A buffer that is too small therefore yields length
  // 0 and not the size that would be needed.
  std::string bytes;     // what lands in the buffer when the result is 0
  const char* errorMsg;  // after the operation word; nullptr: the empty text
  const char* data = "data";     // the text to sign
  bool reachesComponent = true;  // false: refused before the component is called
  HostPointers pointers = HostPointers::Both;
};

// A text the code page cannot represent would reach the component with substitutes in it; it
// is refused, even though the component would sign it.
constexpr const char* kWouldSign = R"({"errCode":"0","signature":"MIIB"})";
// The %s stands for the operation's word and is filled in by ExpectedErrorMsg.
constexpr const char* kInvalidData = "errCode:999;errMsg:%s Invalid Data";

// 0 means copied, 1 too little room, -1 failed or nothing to copy. Room is counted in final bytes:
// the two Big5 characters need 4, and "MII\r\nBg\r\n" fits in 5 once its pairs are gone. The
// pointer rows fix the order of the checks. A refusal or an empty signature gives -1 even with a
// null length; then too little room gives 1, even for a null buffer; only a null buffer with
// enough room gives -1.
const SignCase kSignCases[] = {
    {"fits exactly", R"({"errCode":"0","signature":"0123456789"})", 10, 0, "0123456789", nullptr},
    {"one byte short", R"({"errCode":"0","signature":"0123456789"})", 9, 1, "", nullptr},
    {"no room at all", R"({"errCode":"0","signature":"0123456789"})", 0, 1, "", nullptr},
    {"room to spare", R"({"errCode":"0","signature":"MIIB"})", 32, 0, "MIIB", nullptr},
    {"unquoted 0 and an unquoted signature", R"({"errCode":0,"signature":12345})", 32, 0, "12345", nullptr},
    {"Big5 bytes are copied", R"({"errCode":"0","signature":"中文"})", 4, 0, "\xA4\xA4\xA4\xE5", nullptr},
    {"CR LF pairs removed", "{\"errCode\":\"0\",\r\n\"signature\":\"MII\r\nBg\r\n\"}", 5, 0, "MIIBg", nullptr},
    {"lone LF kept", "{\"errCode\":\"0\",\"signature\":\"MII\nBg\"}", 6, 0, "MII\nBg", nullptr},
    {"empty signature", R"({"errCode":"0","signature":""})", 32, -1, "", nullptr},
    {"signature missing", R"({"errCode":"0"})", 32, -1, "", "errCode:999;errMsg:%s signature not found"},
    {"signature an object", R"({"errCode":"0","signature":{"v":"abc"}})", 32, -1, "",
     "errCode:999;errMsg:%s Exception"},
    {"a lead byte at the end", kWouldSign, 32, -1, "", kInvalidData, "abc\xA4", false},
    {"a lead byte alone as the text", kWouldSign, 32, -1, "", kInvalidData, "\xB3", false},
    {"a lead byte before a byte that cannot be its trail byte", kWouldSign, 32, -1, "", kInvalidData,
     "\xA4" "0abc", false},
    {"a lead byte before a control character", kWouldSign, 32, -1, "", kInvalidData, "\xA4\n", false},
    {"a lead byte before a byte above the trail ranges", kWouldSign, 32, -1, "", kInvalidData, "\xA4\xFF", false},
    {"a pair the code page leaves undefined", kWouldSign, 32, -1, "", kInvalidData, "ok \xA3\xC0 ok", false},
    {"a single byte that is no character", kWouldSign, 32, -1, "", kInvalidData, "\xFF", false},
    {"well-formed Big5 with trail bytes 0x5C", kWouldSign, 32, 0, "MIIB", nullptr, "\xB3\x5C\xA5\x5C \\", true},
    // Big5 gives some characters two codes; the conversion back keeps one of them, and a text
    // with the other would be signed as other bytes. Both systems keep A451 and A4CA.
    {"ten by its usual code (A451)", kWouldSign, 32, 0, "MIIB", nullptr, "\xA4\x51", true},
    {"ten by its second code (A2CC)", kWouldSign, 32, -1, "", kInvalidData, "\xA2\xCC", false},
    {"thirty by its usual code (A4CA)", kWouldSign, 32, 0, "MIIB", nullptr, "\xA4\xCA", true},
    {"thirty by its second code (A2CE)", kWouldSign, 32, -1, "", kInvalidData, "\xA2\xCE", false},
    {"the second code after the usual one", kWouldSign, 32, -1, "", kInvalidData, "\xA4\x51 = \xA2\xCC", false},
    // A null buffer is never written, whatever its stated capacity; a null length is capacity 0.
    {"null buffer with room", kWouldSign, 32, -1, "", nullptr, "data", true, HostPointers::NullBuffer},
    {"null buffer without room", kWouldSign, 0, 1, "", nullptr, "data", true, HostPointers::NullBuffer},
    {"null buffer and a refusal", R"({"errCode":"7","errMsg":"busy"})", 32, -1, "", "errCode:7;errMsg:%s busy",
     "data", true, HostPointers::NullBuffer},
    {"null length", kWouldSign, 32, 1, "", nullptr, "data", true, HostPointers::NullLength},
    {"null length and an empty signature", R"({"errCode":"0","signature":""})", 32, -1, "", nullptr, "data", true,
     HostPointers::NullLength},
    {"null length and a refusal", R"({"errCode":"7","errMsg":"busy"})", 32, -1, "", "errCode:7;errMsg:%s busy",
     "data", true, HostPointers::NullLength},
};

// Turns "errCode:7;errMsg:%s busy" and SignPkcs7 into "errCode:7;errMsg:SignPkcs7 busy". A null
// format stands for the empty text.
std::string ExpectedErrorMsg(const char* format, const char* word) {
  if (format == nullptr) return "";
  std::string text(format);
  // The format must contain %s. Without it find returns npos and replace throws std::out_of_range.
  text.replace(text.find("%s"), 2, word);
  return text;
}

TEST_F(ComponentBridge, SigningFillsTheBufferByItsRules) {
  // Once is enough, since no row may change the certificate; the check after both loops confirms
  // it.
  SelectOld();
  for (const SignOperation& op : kSignOperations) {
    const SignExport sign = op.pick(api());
    for (const SignCase& c : kSignCases) {
      SCOPED_TRACE(std::string(op.word) + " " + c.what + ": " + Shown(c.reply));
      LeaveAnErrorBehind();

      // Taken after LeaveAnErrorBehind, which itself calls signPkcs1 and would otherwise be
      // counted in the rows of that operation.
      const int callsBefore = component().CallCountOf(op.entry);
      // A refused row must not queue anything: its reply would stay in the queue and answer a
      // signature of a later row.
      if (c.reachesComponent) Queue(component(), op.entry, c.reply);
      unsigned char buffer[40];
      // The filler occurs in none of the expected signatures, so any byte written where none
      // belongs can be seen.
      std::memset(buffer, 0xEE, sizeof buffer);
      unsigned int length = c.capacity;
      unsigned char* bufferArg = c.pointers == HostPointers::NullBuffer ? nullptr : buffer;
      unsigned int* lengthArg = c.pointers == HostPointers::NullLength ? nullptr : &length;
      EXPECT_EQ(sign(session_, c.data, bufferArg, lengthArg), c.result);
      EXPECT_EQ(component().CallCountOf(op.entry), callsBefore + (c.reachesComponent ? 1 : 0));
      EXPECT_EQ(ErrorMsg(), ExpectedErrorMsg(c.errorMsg, op.word));
      // With a null length the local variable was never handed over and keeps the capacity.
      // Otherwise it must be the number of bytes copied, which is 0 for every result but success.
      EXPECT_EQ(length, c.pointers == HostPointers::NullLength ? c.capacity : c.bytes.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), c.bytes.size()), c.bytes);
      // Nothing past the signature: no terminating zero, and nothing at all unless it was copied.
      for (size_t i = c.bytes.size(); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
  }
  // Signing never touches the selected certificate.
  EXPECT_TRUE(Held() == (Certificate{"OLDSN", "OLDCN", "OLDNTB", "OLDNTA"}));
}

// F9F9 to F9FD and F9E9 repeat box-drawing characters of the A2xx row. Which code of a pair the
// system's conversion keeps differs (A2A4 natively, F9F9 under Windows), so each pair is held to one
// rule: the code kept is signed, the other is refused before the component sees it.
TEST_F(ComponentBridge, OfTwoCodesForOneBoxDrawingCharacterOnlyTheKeptOneIsSigned) {
  // Two codes for one character, and the UTF-16 unit the component has to receive whichever of
  // them is accepted.
  struct Pair {
    const char* usual;
    const char* repeated;
    char16_t character;
  } pairs[] = {{"\xA2\xA4", "\xF9\xF9", u'\u2550'}, {"\xA2\x7E", "\xF9\xFA", u'\u256D'},
               {"\xA2\xA1", "\xF9\xFB", u'\u256E'}, {"\xA2\xA2", "\xF9\xFC", u'\u2570'},
               {"\xA2\xA3", "\xF9\xFD", u'\u256F'},
               {"\xA2\xA5", "\xF9\xE9", u'\u255E'}};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(static_cast<unsigned>(pair.character));
    // Counts over both codes of the pair, since the test does not fix which of them is accepted.
    int signedCount = 0;
    for (const char* code : {pair.usual, pair.repeated}) {
      const std::string text = std::string("box ") + code;
      // Compared with the count after the call, to show that a refused text never got as far as
      // the component.
      const size_t callsBefore = component().CallsOf("signPkcs7").size();
      unsigned char buffer[64];
      unsigned int length = sizeof buffer;
      const int result = api().SignPkcs7(session_, text.c_str(), buffer, &length);
      const auto calls = component().CallsOf("signPkcs7");
      if (result == 0) {
        ++signedCount;
        ASSERT_EQ(calls.size(), callsBefore + 1);
        // The accepted code must arrive as the shared character, so both systems hand over the
        // same units although they accept different bytes.
        EXPECT_EQ(calls.back().strings.at(0).units, std::u16string(u"box ") + pair.character);
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(ErrorMsg(), "errCode:999;errMsg:SignPkcs7 Invalid Data");
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(calls.size(), callsBefore);
      }
    }
    // Exactly one: 0 would mean that the character cannot be signed at all, 2 that both byte forms
    // are accepted.
    EXPECT_EQ(signedCount, 1);
  }
}

// The component holds one selection for the whole process: a session signs with its own
// customer's certificate even when another session selected since, and no selection is added
// while the component still holds the signer's own.
TEST_F(ComponentBridge, SigningSelectsTheSignersCertificateAgainAfterAnotherSessionSelected) {
  BrisoltHandle other = nullptr;
  ASSERT_EQ(api().Brisolt_CreateInstance(&other, "CD34"), 0);
  unsigned char buffer[64];
  unsigned int length = sizeof buffer;
  // Sets the shared length again before each signature. It is captured by reference, so a test
  // step can look at the length left by the latest call.
  auto signedWith = [&](BrisoltHandle h, bool pkcs7) {
    length = sizeof buffer;
    return (pkcs7 ? api().SignPkcs7 : api().SignPkcs1)(h, "order", buffer, &length);
  };
  // Lists the component's calls from a given index on. A selection is shown with its second
  // argument, the customer id, as in "selectSignerEx AB12", to tell whose certificate was
  // selected.
  auto entriesSince = [&](size_t first) {
    std::vector<std::string> entries;
    const auto calls = component().Calls();
    for (size_t i = first; i < calls.size(); ++i)
      entries.push_back(calls[i].entry == "selectSignerEx" ? calls[i].entry + " " + calls[i].strings[1].utf8
                                                          : calls[i].entry);
    return entries;
  };
  using Entries = std::vector<std::string>;

  ASSERT_EQ(api().SelectSignerEx(session_), 0) << ErrorMsg();
  // Selecting for the second session last leaves the component with CD34, so the first session's
  // certificate is no longer the current one.
  ASSERT_EQ(api().SelectSignerEx(other), 0);
  size_t mark = component().Calls().size();
  ASSERT_EQ(signedWith(session_, false), 0) << ErrorMsg();
  // Follows a signature of the same session, so AB12 is still selected and no further selection
  // may appear.
  ASSERT_EQ(signedWith(session_, true), 0) << ErrorMsg();
  EXPECT_EQ(entriesSince(mark), (Entries{"selectSignerEx AB12", "signPkcs1", "signPkcs7"}));

  // The other session's signature selects its certificate back; its own selection just before
  // needs nothing more. The state query's serial lookup is a selection too.
  mark = component().Calls().size();
  ASSERT_EQ(signedWith(other, true), 0) << api().GetErrorMsg(other);
  // An explicit selection goes to the component even though CD34 is already current, which
  // accounts for the second "selectSignerEx CD34" in the list.
  ASSERT_EQ(api().SelectSignerEx(other), 0);
  ASSERT_EQ(signedWith(other, false), 0);
  component().QueueReply("CorvaneQueryState", R"({"suggestAction":"None"})");
  // The blank serial ends the query early, yet the component has by then moved to AB12. The next
  // signature of the other session must therefore select CD34 again.
  component().QueueReply("selectSignerEx", R"({"errCode":"0","sn":"   "})");
  api().CorvaneQueryState(session_);
  ASSERT_EQ(signedWith(other, false), 0);
  EXPECT_EQ(entriesSince(mark), (Entries{"selectSignerEx CD34", "signPkcs7", "selectSignerEx CD34", "signPkcs1",
                                         "CorvaneQueryState", "selectSignerEx AB12", "selectSignerEx CD34",
                                         "signPkcs1"}));

  // A refused selection signs nothing: the signature's word with the component's refusal.
  component().QueueReply("selectSignerEx", R"({"errCode":"T10","errMsg":"no certificate"})");
  mark = component().Calls().size();
  // CD34 is current here, so this signature has to select first and meets the refusal. No
  // signPkcs7 call may follow.
  EXPECT_EQ(signedWith(session_, true), -1);
  EXPECT_EQ(length, 0u);
  // The component's code and message are kept, but the word is that of the signature the host
  // asked for and not SelectSignerEx.
  EXPECT_EQ(ErrorMsg(), "errCode:T10;errMsg:SignPkcs7 no certificate");
  EXPECT_EQ(entriesSince(mark), (Entries{"selectSignerEx AB12"}));
}

// ---------------------------------------------------------------------------------------------
// Serialisation of the component

TEST_F(ComponentBridge, SignaturesOfManySessionsNeverOverlapInTheComponent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::vector<BrisoltHandle> sessions;
  for (int i = 0; i < kThreads; ++i) {
    BrisoltHandle handle = nullptr;
    ASSERT_EQ(api().Brisolt_CreateInstance(&handle, ("S" + std::to_string(i)).c_str()), 0);
    sessions.push_back(handle);
  }
  // Holds each call inside for a while, so threads that were not kept apart would almost surely
  // meet there. Done one after another, the 32 calls take about half a second.
  component().SetDelayMs("signPkcs7", 15);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        unsigned char buffer[64];
        unsigned int length = sizeof buffer;
        // Each thread has its own session, buffer and length, so the component is what they
        // contend for. Failures are only counted here and checked after the join.
        if (api().SignPkcs7(sessions[static_cast<size_t>(t)], "data", buffer, &length) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // 8 threads times 4 rounds: 32 calls, none dropped and none repeated.
  EXPECT_EQ(component().CallCountOf("signPkcs7"), kThreads * kRounds);
  // The highest number of calls seen inside at once. It must be exactly 1, as 0 would mean that no
  // call was observed.
  EXPECT_EQ(component().LockedInsideMax(), 1);
}

TEST_F(ComponentBridge, SelectionsAndBothSignaturesShareOneLock) {
  constexpr int kThreads = 6;
  std::vector<BrisoltHandle> sessions;
  for (int i = 0; i < kThreads; ++i) {
    BrisoltHandle handle = nullptr;
    ASSERT_EQ(api().Brisolt_CreateInstance(&handle, ("M" + std::to_string(i)).c_str()), 0);
    sessions.push_back(handle);
  }
  // All three entries are slowed down, so an overlap between two different operations would show
  // as well as one between two of a kind.
  for (const char* entry : {"selectSignerEx", "signPkcs1", "signPkcs7"}) component().SetDelayMs(entry, 10);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      BrisoltHandle session = sessions[static_cast<size_t>(t)];
      for (int round = 0; round < 3; ++round) {
        unsigned char buffer[64];
        unsigned int length = sizeof buffer;
        int result = 0;
        // Shifts the order by thread: thread 0 selects, then signs with SignPkcs1 and SignPkcs7,
        // while thread 1 starts with SignPkcs1. In each round two of the six threads have the same
        // operation.
        switch ((t + round) % 3) {
          case 0: result = api().SelectSignerEx(session); break;
          case 1: result = api().SignPkcs1(session, "d", buffer, &length); break;
          default: result = api().SignPkcs7(session, "d", buffer, &length); break;
        }
        if (result != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // No call counts are checked: a signature may have to select its certificate again first, and
  // how often that happens depends on how the threads interleave.
  EXPECT_EQ(component().LockedInsideMax(), 1);
}

// The state query's own component call takes no lock: it runs while a signature is inside.
TEST_F(ComponentBridge, StateQueryRunsWhileASignatureIsInside) {
  BrisoltHandle other = nullptr;
  ASSERT_EQ(api().Brisolt_CreateInstance(&other, "OTHER"), 0);
  // This advice needs no serial selection. A selection would use the same lock as the signature
  // and make the query wait.
  component().SetReply("CorvaneQueryState", R"({"suggestAction":"Apply"})");
  // Long enough for the main thread to notice the signature inside and finish its query before it
  // leaves.
  component().SetDelayMs("signPkcs1", 400);
  std::thread signer([&] {
    unsigned char buffer[64];
    unsigned int length = sizeof buffer;
    EXPECT_EQ(api().SignPkcs1(session_, "d", buffer, &length), 0);
  });
  const bool inside = WaitFor([&] { return component().LockedInsideNow() == 1; });
  // The query is made only once the signature is known to be inside. The -2 marks a query that was
  // never made.
  const int state = inside ? api().CorvaneQueryState(other) : -2;
  // Joined before the ASSERT below: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable ends the process.
  signer.join();
  ASSERT_TRUE(inside);
  EXPECT_EQ(state, 1) << api().GetErrorMsg(other);
  // The returned state alone would not prove an overlap, since a query that had waited for the
  // signature would return 1 too.
  EXPECT_TRUE(component().UnlockedRanDuringLocked());
  // The query ran alongside the signature but must not count as a locked call, so the maximum
  // stays at 1.
  EXPECT_EQ(component().LockedInsideMax(), 1);
}

}  // namespace
