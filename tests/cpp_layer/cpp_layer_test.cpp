// The C++ layer of include/BrisoltLib.hpp on a fresh library copy: its errors, texts, signature
// buffers, sessions and locks, against the component double and the loopback test gateway.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BrisoltLib.hpp"
#include "library_instance.h"
#include "test_platform.h"
#include "test_gateway.h"

namespace {

using brisolt::test::Service;
using brisolt::test::TestGateway;

// "王小明" and "密碼錯誤" in UTF-8 and in code page 950.
const std::string kNameUtf8 = "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E";
// Three characters take 6 bytes here and 9 in UTF-8; the offset 9 expected further down for a
// character after the name is counted in UTF-8.
const std::string kNameBig5 = "\xA4\xFD\xA4\x70\xA9\xFA";
const std::string kWrongUtf8 = "\xE5\xAF\x86\xE7\xA2\xBC\xE9\x8C\xAF\xE8\xAA\xA4";
// No byte here is a quote or a backslash, so the text can be pasted raw into a JSON answer.
const std::string kWrongBig5 = "\xB1\x4B\xBD\x58\xBF\xF9\xBB\x7E";

// The entries are matched by position, so this order has to follow the members of
// brisolt::Functions. SignPkcs1 and SignPkcs7 are called with the same arguments, so swapping them
// would still compile.
brisolt::Functions FunctionsOf(const brisolt_test::BrisoltApi& a) {
  return brisolt::Functions{a.Brisolt_Initialize, a.Brisolt_SetEnvironment, a.Brisolt_CreateInstance,
                            a.Login,              a.GetUserOTPType,         a.GetUserPhone,
                            a.GetUserEmail,       a.GetMIDwebURL,           a.SendOTP,
                            a.CheckOTP,           a.CorvaneQueryState,      a.CorvaneInvoke,
                            a.SelectSignerEx,     a.OpenCert,               a.SignPkcs1,
                            a.SignPkcs7,          a.GetSN,                  a.GetCN,
                            a.GetNTB,             a.GetNTA,                 a.GetSession,
                            a.GetErrorMsg};
}

// Each test gets a library copy and component double of its own, which is why tests can expect
// absolute call counts. The gateway is shared by the whole process and has to be reset instead.
class CppLayer : public testing::Test {
 protected:
  void SetUp() override {
    gateway().Reset();
    copy_ = std::make_unique<brisolt_test::LibraryInstance>();
    library_ = brisolt::Library(FunctionsOf(copy_->api()));
    library_.Initialize("TradeDesk 7");
    // Given in lower case; SameCustomerGivesTheSameSession expects this to be the session of
    // A123456789.
    session_ = library_.SessionFor("a123456789");
  }

  TestGateway& gateway() { return TestGateway::Get(); }
  const brisolt_test::ComponentDouble& component() const { return copy_->component(); }

  // Queues the single answer that Login uses up and leaves the session identifier "S-1". A failed
  // ASSERT returns from this helper only, so the calling test would carry on.
  void LogIn() {
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S-1"}})");
    ASSERT_EQ(session_.Login("pw"), brisolt::LoginOutcome::LoggedIn);
  }

  // The Error that `call` throws; fails the test when it throws none.
  template <typename Call>
  brisolt::Error ErrorOf(Call&& call) {
    // Only brisolt::Error is caught; another exception passes through to the test.
    try {
      call();
    } catch (const brisolt::Error& e) {
      return e;
    }
    // A non-fatal failure followed by a blank Error, so that the caller still has an object for
    // its own checks.
    ADD_FAILURE() << "no brisolt::Error thrown";
    return brisolt::Error("", 0, "", "", "", "");
  }

  // Declared before library_ and session_ and therefore destroyed after them, as both work through
  // entry points of this copy.
  std::unique_ptr<brisolt_test::LibraryInstance> copy_;
  // Holds no entry points until SetUp assigns the real table, so nothing may be called on it
  // before then.
  brisolt::Library library_{brisolt::Functions{}};
  brisolt::Session session_;
};

// ---------------------------------------------------------------------------------------------
// Start-up

// Initialize's Error says why start-up failed, from the reason the library left. One copy of
// the library per case, each in a process of its own: LeakSanitizer's scan at exit trips over
// the thread-local block of a copy that was unloaded before the next one was loaded.
struct StartFailure {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters, digits and underscores.
  const char* name;
  brisolt_test::ComponentPlacement placement;
  brisolt_test::ComponentVariant variant;
};

// Not derived from CppLayer, whose SetUp already calls Initialize and expects it to succeed.
class CppLayerStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(CppLayerStartFailure, SaysWhy) {
  if (std::string(BRISOLT_TEST_TEXT_CODE_PAGE) == "system" && brisolt_test::ProcessAnsiCodePage() != 950) {
    GTEST_SKIP() << "this DLL is refused for its code page before it is called";
  }
  const auto& codes = brisolt_test::kStartReasonCodes;
  const StartFailure& c = GetParam();
  // The placement alone picks the expected wording: kAbsent means the component could not be
  // loaded, and anything else is taken as the missing initWeb. A case with a third cause needs a
  // branch of its own here.
  const std::string says =
      c.placement == brisolt_test::ComponentPlacement::kAbsent
          ? "could not be loaded from the library's own directory (system code " +
                std::to_string(codes.componentAbsent) + ")"
          : "lacks its entry point initWeb (system code " + std::to_string(codes.entryPointMissing) + ")";
  brisolt_test::LibraryInstance copy(c.placement, c.variant);
  brisolt::Library library(FunctionsOf(copy.api()));
  try {
    library.Initialize("TradeDesk 7");
    ADD_FAILURE() << "started: " << says;
  } catch (const brisolt::Error& e) {
    EXPECT_EQ(e.result(), -1);
    // Searched for as a part of the message, so the words around it may change without breaking
    // the test.
    EXPECT_NE(e.message().find(says), std::string::npos) << e.message();
  }
}

// The lambda turns each case's name field into the test name, for example
// CppLayerStart/CppLayerStartFailure.SaysWhy/ComponentAbsent.
INSTANTIATE_TEST_SUITE_P(
    CppLayerStart, CppLayerStartFailure,
    testing::Values(
        StartFailure{"ComponentAbsent", brisolt_test::ComponentPlacement::kAbsent,
                     brisolt_test::ComponentVariant::kWhole},
        StartFailure{"InitWebMissing", brisolt_test::ComponentPlacement::kBeside,
                     brisolt_test::ComponentVariant::kWithoutInitWeb}),
    [](const testing::TestParamInfo<StartFailure>& p) { return std::string(p.param.name); });

// A DLL built to follow the system's code page is refused where the process's code page is
// not 950, before the library is called; a "950" build, or code page 950, starts.
TEST(CppLayerStart, ADllFollowingTheSystemCodePageOnlyStartsUnder950) {
  // Made locally instead of through the CppLayer fixture, because Initialize is the call under
  // test and may be refused.
  brisolt_test::LibraryInstance copy;
  brisolt::Library library(FunctionsOf(copy.api()));
  const bool followsSystem = std::string(BRISOLT_TEST_TEXT_CODE_PAGE) == "system";
  if (followsSystem && brisolt_test::ProcessAnsiCodePage() != 950) {
    try {
      library.Initialize("TradeDesk 7");
      ADD_FAILURE() << "a system-code-page DLL started under code page " << brisolt_test::ProcessAnsiCodePage();
    } catch (const brisolt::Error& e) {
      EXPECT_NE(e.message().find("BRISOLT_TEXT_CODE_PAGE=950"), std::string::npos) << e.message();
    }
    // A count of 0 shows that the refusal came before the component's initWeb was entered, not
    // after a start that was then undone.
    EXPECT_EQ(copy.component().InitWebCount(), 0);
  } else {
    EXPECT_NO_THROW(library.Initialize("TradeDesk 7"));
    EXPECT_EQ(copy.component().InitWebCount(), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(CppLayer, GatewayRefusalGivesTheGatewaysCodeAndItsChineseMessage) {
  // The gateway's message arrives as code page 950 bytes and must reach the Error with those bytes
  // unchanged; only Utf8FromCp950 turns them into UTF-8.
  gateway().Answer(Service::Gateway, R"({"Code":"001","Message":")" + kWrongBig5 + R"("})");
  const brisolt::Error e = ErrorOf([&] { session_.Login("wrong"); });
  EXPECT_EQ(e.function(), "Login");
  EXPECT_EQ(e.result(), -1);
  EXPECT_EQ(e.code(), "001");
  EXPECT_EQ(e.operation(), "Login");
  EXPECT_EQ(e.message(), kWrongBig5);
  EXPECT_EQ(brisolt::Utf8FromCp950(e.message()), kWrongUtf8);
  // The text the other fields are cut from: the code up to the first ";errMsg:", then the
  // operation up to the first space, then the message. The session still holds the same text after
  // the throw.
  EXPECT_EQ(e.text(), "errCode:001;errMsg:Login " + kWrongBig5);
  EXPECT_EQ(session_.GetErrorMsg(), e.text());
}

// Code 002 makes Login return an outcome instead of throwing, yet the library's error text is
// still there to read.
TEST_F(CppLayer, PasswordThatMustChangeIsAnOutcomeNotAnError) {
  gateway().Answer(Service::Gateway, R"({"Code":"002","Message":"change it"})");
  EXPECT_EQ(session_.Login("old"), brisolt::LoginOutcome::PasswordMustChange);
  EXPECT_EQ(session_.GetErrorMsg(), "errCode:002;errMsg:Login change it");
  // Not logged in: the next call that needs a login fails at its gate, before any request.
  gateway().Reset();
  const brisolt::Error e = ErrorOf([&] { session_.GetUserOTPType(); });
  EXPECT_EQ(e.code(), "999");
  EXPECT_EQ(e.message(), "Not Initialize");
  // Login sent a request of its own, so this can be empty only because of the reset after it.
  EXPECT_TRUE(gateway().Requests().empty());
}

TEST_F(CppLayer, ComponentRefusalAndSubStepWords) {
  // A queued reply serves one call, so the selections below each queue their own, while the reply
  // set for CorvaneQueryState serves both state queries.
  component().QueueReply("selectSignerEx", R"({"errCode":"77","errMsg":"no cert"})");
  brisolt::Error e = ErrorOf([&] { session_.SelectSignerEx(); });
  EXPECT_EQ(e.function(), "SelectSignerEx");
  EXPECT_EQ(e.code(), "77");
  EXPECT_EQ(e.operation(), "SelectSignerEx");
  EXPECT_EQ(e.message(), "no cert");

  // The state query's serial lookup names its own step.
  component().SetReply("CorvaneQueryState", R"({"suggestAction":"Renew"})");
  // With "Renew" the state query goes on to select the signer, and that step fails. function()
  // names the method called and operation() the step found in the error text. The semicolon inside
  // the message shows that the message is not cut there.
  component().QueueReply("selectSignerEx", R"({"errCode":"T10","errMsg":"none; try again"})");
  e = ErrorOf([&] { session_.CorvaneQueryState(); });
  EXPECT_EQ(e.function(), "CorvaneQueryState");
  EXPECT_EQ(e.operation(), "SelectSignerEx");
  EXPECT_EQ(e.code(), "T10");
  EXPECT_EQ(e.message(), "none; try again");

  // A failure that leaves no error text: the selection found an empty serial number.
  component().QueueReply("selectSignerEx", R"({"errCode":"0","sn":"  ","cn":"X","ntb":"a","nta":"b"})");
  // A serial number of two blanks counts as empty although the component reported success. With no
  // text to parse, the operation falls back to the function's name and the message to a built-in
  // wording.
  e = ErrorOf([&] { session_.CorvaneQueryState(); });
  EXPECT_EQ(e.text(), "");
  EXPECT_EQ(e.code(), "");
  EXPECT_EQ(e.operation(), "CorvaneQueryState");
  EXPECT_FALSE(e.message().empty());
}

TEST_F(CppLayer, ErrorTextsAreParsedByTheirFirstSeparators) {
  struct Case {
    std::string text, code, operation, message;
  } cases[] = {
      {"errCode:999;errMsg:SendOTP nFunc Error", "999", "SendOTP", "nFunc Error"},
      {"errCode:001;errMsg:Login ", "001", "Login", ""},
      {"errCode:E01;errMsg:CorvaneInvoke a;errMsg:b c", "E01", "CorvaneInvoke", "a;errMsg:b c"},
      {"errCode:999", "", "F", "errCode:999"},
  };
  // In the third case the code ends at the first ";errMsg:" and the operation at the first space,
  // so the second ";errMsg:" stays in the message. The fourth has no ";errMsg:", so the whole text
  // becomes the message, the code is empty and the operation is the function "F".
  for (const Case& c : cases) {
    const brisolt::Error e = brisolt::Error::FromErrorText("F", -1, c.text, "fallback");
    EXPECT_EQ(e.code(), c.code) << c.text;
    EXPECT_EQ(e.operation(), c.operation) << c.text;
    EXPECT_EQ(e.message(), c.message) << c.text;
  }
  EXPECT_EQ(brisolt::Error::FromErrorText("F", -1, "", "fallback").message(), "fallback");
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST_F(CppLayer, ChineseCommonNameComesBackInBig5) {
  // The double takes its replies in UTF-8, so the name goes in as 9 bytes and has to come out of
  // the library as 6.
  component().QueueReply("selectSignerEx",
                         R"({"errCode":"0","sn":"01AB","cn":")" + kNameUtf8 + R"(","ntb":"a","nta":"b"})");
  const brisolt::Certificate c = session_.SelectSignerEx();
  EXPECT_EQ(c.serialNumber, "01AB");
  EXPECT_EQ(c.commonName, kNameBig5);
  EXPECT_EQ(brisolt::Utf8FromCp950(c.commonName), kNameUtf8);
  EXPECT_EQ(session_.GetCertificate().commonName, kNameBig5);
}

TEST_F(CppLayer, TextsThatAreNotCodePage950AreRefusedBeforeAnyCall) {
  EXPECT_EQ(brisolt::Cp950FromUtf8(kNameUtf8 + " ok"), kNameBig5 + " ok");
  // Positions are byte offsets into the UTF-8 text: "order " is 6 bytes long, so the emoji stands
  // at 6. The last literal is split because "b" is a hex digit and would otherwise be read as part
  // of the \xFF escape.
  struct Case {
    std::string utf8;
    std::size_t position;
  } unmappable[] = {
      {"order \xF0\x9F\x98\x80", 6},              // an emoji
      {kNameUtf8 + "\xED\x95\x9C", 9},            // Hangul
      {"a\xFF" "b", 1},                           // not UTF-8
  };
  for (const Case& c : unmappable) {
    try {
      brisolt::Cp950FromUtf8(c.utf8, "order");
      ADD_FAILURE() << "converted: " << c.utf8;
    } catch (const brisolt::UnmappableText& e) {
      EXPECT_EQ(e.argument(), "order");
      EXPECT_EQ(e.position(), c.position) << c.utf8;
    }
  }

  const int callsBefore = component().CallCount();
  // A lead byte with nothing after it, a lead byte followed by 0x30, which cannot be a trail byte,
  // and an embedded NUL. The last needs its length of 3 spelled out, or the string would end after
  // "a".
  for (const std::string& text : {std::string("abc\xA4"), std::string("\xA4" "0"), std::string("a\0b", 3)}) {
    EXPECT_THROW(session_.SignPkcs7(text), brisolt::UnmappableText);
    EXPECT_THROW(session_.SignPkcs1(text), brisolt::UnmappableText);
  }
  // Compares the count over all entry points, so a refused text must not have caused any component
  // call at all.
  EXPECT_EQ(component().CallCount(), callsBefore);
  EXPECT_THROW(library_.SessionFor(std::string("A\xB3")), brisolt::UnmappableText);
  EXPECT_TRUE(gateway().Requests().empty());
}

// One row of the code page 950 round-trip table that every binding's tests read.
struct RoundTripCase {
  std::string text;     // UTF-8
  std::string outcome;  // signed, system or refused
  std::size_t refusedAt = 0;  // the refused character's index
  std::string note;
};

// A row is text, outcome and note, parted by two tabs that must both be present. "refused 3" is
// split into the outcome "refused" and the index 3, the 8 skipped characters being "refused " with
// its blank. Blank lines and lines starting with "#" are passed over, so no row's text may begin
// with "#". A table that cannot be opened gives an empty list, which the calling test has to
// notice.
std::vector<RoundTripCase> ReadRoundTripTable() {
  std::ifstream table(BRISOLT_ROUND_TRIP_TABLE);
  std::vector<RoundTripCase> cases;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    RoundTripCase c{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), 0, line.substr(tab2 + 1)};
    if (c.outcome.rfind("refused ", 0) == 0) {
      c.refusedAt = std::stoul(c.outcome.substr(8));
      c.outcome = "refused";
    }
    cases.push_back(c);
  }
  return cases;
}

// The byte offset of character `index` in a UTF-8 text.
std::size_t Utf8Offset(const std::string& utf8, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < utf8.size(); ++at) {
    // Continuation bytes do not start a character and are not counted. In three 3-byte characters
    // followed by a fourth, lead bytes stand at 0, 3, 6 and 9, so index 3 gives 9. An index past
    // the last character gives the text's size.
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
    if (seen++ == index) return at;
  }
  return at;
}

TEST_F(CppLayer, OnlyTextsThatDecodeBackUnchangedAreSigned) {
  const std::vector<RoundTripCase> cases = ReadRoundTripTable();
  // Stops the test when the table is missing or nearly empty, since the loop would then have
  // little or nothing to check.
  ASSERT_GT(cases.size(), 10u) << BRISOLT_ROUND_TRIP_TABLE;
  int signedCount = 0;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.note);
    // Taken anew for each row, because the double's count keeps growing through the loop.
    const int callsBefore = component().CallCountOf("signPkcs7");
    if (c.outcome == "refused") {
      try {
        brisolt::Cp950FromUtf8(c.text, "order");
        ADD_FAILURE() << "converted";
      } catch (const brisolt::UnmappableText& e) {
        EXPECT_EQ(e.argument(), "order");
        EXPECT_EQ(e.position(), Utf8Offset(c.text, c.refusedAt));
      }
      continue;
    }
    // Rows marked "signed" and "system" both convert and decode back here; they differ only in
    // what the library does next. A "system" row may be signed or refused, while a "signed" row
    // that throws fails the outcome check in the handler.
    const std::string big5 = brisolt::Cp950FromUtf8(c.text, "order");
    EXPECT_EQ(brisolt::Utf8FromCp950(big5), c.text);
    bool signedHere = true;
    try {
      session_.SignPkcs7(big5);
    } catch (const brisolt::Error& e) {
      // A character by the one of its two codes that this system does not keep.
      EXPECT_EQ(c.outcome, "system") << e.what();
      EXPECT_EQ(e.what(), std::string("errCode:999;errMsg:SignPkcs7 Invalid Data"));
      signedHere = false;
    }
    // A text the library refuses must not reach the component, so the count may grow only for a
    // signed row.
    EXPECT_EQ(component().CallCountOf("signPkcs7"), callsBefore + (signedHere ? 1 : 0));
    if (signedHere) {
      ++signedCount;
      EXPECT_EQ(component().CallsOf("signPkcs7").back().strings.at(0).utf8, c.text);
    }
  }
  // Without this the test could pass with every row refused.
  EXPECT_GT(signedCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Signatures

TEST_F(CppLayer, SignatureLargerThanTheFirstBufferComesBackWhole) {
  // 100000 bytes lie between 65536 and 131072, so exactly one enlargement of the buffer is needed.
  const std::string big(100000, 'Q');
  component().SetReply("signPkcs7", R"({"errCode":"0","signature":")" + big + R"("})");
  // Each retry runs the component's signing again, so the reply is set to stay; a queued one would
  // be gone after the first attempt. The four bytes added to the name are two characters whose
  // trail byte is 0x5C, the code of a backslash.
  EXPECT_EQ(session_.SignPkcs7(kNameBig5 + "\xB3\x5C\xA5\x5C"), big);
  EXPECT_EQ(component().CallCountOf("signPkcs7"), 2);  // 64 KiB too small, then 128 KiB

  component().SetReply("signPkcs1", R"({"errCode":"0","signature":"MIIBsig"})");
  // The second argument is the size of the first buffer, which doubles until the 7 characters fit.
  EXPECT_EQ(session_.SignPkcs1("a", 2), "MIIBsig");  // 2, 4, then 8 bytes
  EXPECT_EQ(component().CallCountOf("signPkcs1"), 3);

  // The component signs the text exactly as given, trail bytes 0x5C included.
  const auto calls = component().CallsOf("signPkcs7");
  // back() on an empty vector is undefined, so this check has to end the test.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().strings.at(0).utf8, kNameUtf8 + "\xE8\xA8\xB1\xE5\x8A\x9F");
}

// The component reports success but hands over nothing, and the wrapper must throw instead of
// returning an empty string. The library leaves no error text, so the operation comes from the
// function's name.
TEST_F(CppLayer, EmptySignatureIsAnError) {
  component().QueueReply("signPkcs1", R"({"errCode":"0","signature":""})");
  const brisolt::Error e = ErrorOf([&] { session_.SignPkcs1("a"); });
  EXPECT_EQ(e.result(), -1);
  EXPECT_EQ(e.text(), "");
  EXPECT_EQ(e.operation(), "SignPkcs1");
}

// ---------------------------------------------------------------------------------------------
// Sessions and threads

TEST_F(CppLayer, SameCustomerGivesTheSameSession) {
  const brisolt::Session again = library_.SessionFor("A123456789");
  // Built on a second, temporary Library over the same copy. The handle still matches, so sessions
  // belong to the library copy and not to the C++ object, and this one stays usable after the
  // temporary is gone.
  const brisolt::Session lower = brisolt::Library(FunctionsOf(copy_->api())).SessionFor("a123456789");
  EXPECT_EQ(again.handle(), session_.handle());
  EXPECT_EQ(lower.handle(), session_.handle());
  EXPECT_EQ(again.customerId(), "A123456789");
  EXPECT_NE(library_.SessionFor("B123456789").handle(), session_.handle());
  // A session's state is shared: a login through one object shows through the other.
  LogIn();
  EXPECT_EQ(again.GetSession(), "S-1");
}

// Every letter a to z is folded, and nothing beside them: the characters just outside a to z and
// their upper-case neighbours are other customers. A double-byte character whose trail byte
// looks like a letter is kept whole.
TEST_F(CppLayer, EveryLetterAToZIsFoldedAndNothingBesideThem) {
  const brisolt::Session all = library_.SessionFor("key-abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(library_.SessionFor("KEY-ABCDEFGHIJKLMNOPQRSTUVWXYZ").handle(), all.handle());
  EXPECT_EQ(all.customerId(), "KEY-ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Tries each letter in an id of its own, so a letter that is not folded is named in the failure.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string lower = std::string("key-letter-") + letter;
    const std::string upper = std::string("KEY-LETTER-") + static_cast<char>(letter - 'a' + 'A');
    EXPECT_EQ(library_.SessionFor(lower).handle(), library_.SessionFor(upper).handle()) << letter;
  }
  std::vector<BrisoltHandle> seen;
  // "`" and "@", like "{" and "[", differ by 0x20 just as "a" and "A" do, so a range one too wide
  // at either end would merge a pair. In the last two the trail bytes 0x61 and 0x41 equal "a" and
  // "A", and folding byte by byte would merge them.
  for (const char* id : {"KEY-`", "KEY-@", "KEY-{", "KEY-[", "KEY-\xA4\x61", "KEY-\xA4\x41"}) {
    const brisolt::Session session = library_.SessionFor(id);
    EXPECT_EQ(session.customerId(), id);
    // Compares with all earlier handles, so any two of the ids sharing a session would show, not
    // only neighbours in the list.
    for (BrisoltHandle earlier : seen) EXPECT_NE(session.handle(), earlier) << id;
    seen.push_back(session.handle());
  }
}

// Handing out a session that exists waits for no running call; making a new one waits for them.
TEST_F(CppLayer, ExistingSessionIsHandedOutWhileACallRuns) {
  component().SetReply("signPkcs7", R"({"errCode":"0","signature":"MIIB"})");
  // Long enough for the lookup below to finish while the signature is still running; the check on
  // signedIt depends on that margin.
  component().SetDelayMs("signPkcs7", 1500);
  std::atomic<bool> signedIt{false};
  // From here to the join only EXPECT checks are used. A fatal check would leave the test with the
  // thread still joinable, and destroying such a thread ends the process.
  std::thread signer([&] {
    EXPECT_EQ(session_.SignPkcs7("order"), "MIIB");
    signedIt = true;
  });
  while (component().LockedInsideNow() == 0 && !signedIt) std::this_thread::yield();
  const brisolt::Session again = library_.SessionFor("A123456789");
  EXPECT_FALSE(signedIt.load()) << "SessionFor waited for the signature";
  // An id not seen before, so a session has to be made, and that returns only once the running
  // signature has left the component.
  library_.SessionFor("NEW000001");
  EXPECT_EQ(component().LockedInsideNow(), 0) << "a new session was made while a call ran";
  signer.join();
  EXPECT_EQ(again.handle(), session_.handle());
}

TEST_F(CppLayer, TwoSessionsOnTwoThreadsWhileSessionsAreMade) {
  brisolt::Session other = library_.SessionFor("C123456789");
  component().SetReply("selectSignerEx", R"({"errCode":"0","sn":"01AB","cn":"X","ntb":"a","nta":"b"})");
  component().SetReply("signPkcs7", R"({"errCode":"0","signature":"MIIB"})");
  // Keeps each signature inside the component a little longer, so that an overlap would be more
  // likely to show in LockedInsideMax.
  component().SetDelayMs("signPkcs7", 2);
  std::atomic<int> failures{0};
  // Each thread gets its own copy of the Session object, while the state behind the handle is
  // shared with the original.
  auto work = [&](brisolt::Session s) {
    for (int i = 0; i < 20; ++i) {
      // Exceptions are counted here because one that left the thread's function would end the
      // whole process.
      try {
        if (s.SelectSignerEx().serialNumber != "01AB" || s.SignPkcs7("order") != "MIIB") ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    }
  };
  std::thread a(work, session_);
  std::thread b(work, other);
  // Session creation takes the process-wide lock exclusively, between the session calls.
  std::thread maker([&] {
    // Ten different ids, M0 to M9, so each call makes a session and none is a mere lookup.
    for (int i = 0; i < 10; ++i) library_.SessionFor("M" + std::to_string(i));
  });
  a.join();
  b.join();
  maker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(component().LockedInsideMax(), 1);
  // Two threads with 20 rounds each. A round with a wrong serial number skips its signature, so it
  // would lower this count as well as raise failures.
  EXPECT_EQ(component().CallCountOf("signPkcs7"), 40);
}

}  // namespace
