// The library frame through the C interface: handles, gates, start-up, the environment and
// session creation. Every test works on a fresh copy of the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_instance.h"
#include "test_platform.h"

namespace {

using brisolt_test::BrisoltApi;
using brisolt_test::ComponentPlacement;
using brisolt_test::LibraryInstance;

constexpr const char* kProductionPrefix = "//S_OU=The Varnock Group,S_O=Certification Service Provider,S_CN=";
constexpr const char* kEvaluationPrefix =
    "//S_OU=The Varnock Group,S_O=Certificate Service Provider - Evaluation Only,S_CN=";

const std::string kProductionPage = std::string("https://") + BRISOLT_TEST_MID_HOST + "/Password/VerifyMID.aspx?";
const std::string kTestPage = std::string("https://") + BRISOLT_TEST_MID_TEST_HOST + "/Password/VerifyMID.aspx?";

// What the component saw as the session's IDNO and filter, from a fresh selection.
struct SelectionSeen {
  std::u16string filter;
  std::u16string idno;
};

SelectionSeen SelectAndRead(const LibraryInstance& library, BrisoltHandle session) {
  const int before = library.component().CallCountOf("selectSignerEx");
  EXPECT_EQ(library->SelectSignerEx(session), 0) << library->GetErrorMsg(session);
  const auto calls = library.component().CallsOf("selectSignerEx");
  if (calls.size() != static_cast<size_t>(before) + 1 || calls.back().strings.size() != 3) {
    ADD_FAILURE() << "selectSignerEx was not called once";
    return {};
  }
  return {calls.back().strings[0].units, calls.back().strings[1].units};
}

std::u16string Ascii16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------------------------
// Handles

struct IntegerExport {
  const char* name;
  int (*call)(const BrisoltApi& api, BrisoltHandle handle);
};

const IntegerExport kIntegerExports[] = {
    {"Login", [](const BrisoltApi& a, BrisoltHandle h) { return a.Login(h, "pw"); }},
    {"GetUserOTPType", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetUserOTPType(h); }},
    {"SendOTP", [](const BrisoltApi& a, BrisoltHandle h) { return a.SendOTP(h, 1, "0912345678"); }},
    {"CheckOTP", [](const BrisoltApi& a, BrisoltHandle h) { return a.CheckOTP(h, "123456"); }},
    {"CorvaneQueryState", [](const BrisoltApi& a, BrisoltHandle h) { return a.CorvaneQueryState(h); }},
    {"CorvaneInvoke", [](const BrisoltApi& a, BrisoltHandle h) { return a.CorvaneInvoke(h, "DeleteCert"); }},
    {"SelectSignerEx", [](const BrisoltApi& a, BrisoltHandle h) { return a.SelectSignerEx(h); }},
    {"OpenCert", [](const BrisoltApi& a, BrisoltHandle h) { return a.OpenCert(h); }},
};

struct TextExport {
  const char* name;
  const char* (*call)(const BrisoltApi& api, BrisoltHandle handle);
};

const TextExport kTextExports[] = {
    {"GetUserPhone", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetUserPhone(h); }},
    {"GetUserEmail", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetUserEmail(h); }},
    {"GetMIDwebURL", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetMIDwebURL(h); }},
    {"GetSN", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetSN(h); }},
    {"GetCN", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetCN(h); }},
    {"GetNTB", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetNTB(h); }},
    {"GetNTA", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetNTA(h); }},
    {"GetSession", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetSession(h); }},
    {"GetErrorMsg", [](const BrisoltApi& a, BrisoltHandle h) { return a.GetErrorMsg(h); }},
};

// Every session export given `handle` behaves as for a null handle: -1 or the empty text,
// signing leaves the buffer and the length alone, and nothing reaches the component.
void ExpectRefusedLikeNull(const LibraryInstance& library, BrisoltHandle handle) {
  const int callsBefore = library.component().CallCount();
  for (const IntegerExport& e : kIntegerExports) {
    EXPECT_EQ(e.call(library.api(), handle), -1) << e.name;
  }
  for (const TextExport& e : kTextExports) {
    const char* text = e.call(library.api(), handle);
    ASSERT_NE(text, nullptr) << e.name;
    EXPECT_STREQ(text, "") << e.name;
  }
  using Sign = decltype(library->SignPkcs1);
  for (Sign sign : {library->SignPkcs1, library->SignPkcs7}) {
    unsigned char buffer[16];
    std::memset(buffer, 0x5A, sizeof buffer);
    unsigned int length = sizeof buffer;
    EXPECT_EQ(sign(handle, "data", buffer, &length), -1);
    EXPECT_EQ(length, sizeof buffer);
    for (unsigned char b : buffer) EXPECT_EQ(b, 0x5A);
  }
  EXPECT_EQ(library.component().CallCount(), callsBefore);
}

TEST(FrameHandles, NullHandleGivesTheFailureValueEverywhere) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  ExpectRefusedLikeNull(library, nullptr);
}

TEST(FrameHandles, NullHandleBeforeInitialisationToo) {
  LibraryInstance library;
  ExpectRefusedLikeNull(library, nullptr);
}

TEST(FrameHandles, HandleTheLibraryDidNotGiveOutIsRefusedLikeNull) {
  LibraryInstance library;
  BrisoltHandle own = library.InitializeAndCreate("A123456789");

  // A block that looks like nothing, and a real session of another copy of the library.
  alignas(std::max_align_t) unsigned char stranger[1024];
  std::memset(stranger, 0, sizeof stranger);
  LibraryInstance other;
  BrisoltHandle othersSession = other.InitializeAndCreate("A123456789");

  ExpectRefusedLikeNull(library, stranger);
  for (unsigned char b : stranger) ASSERT_EQ(b, 0);
  ExpectRefusedLikeNull(library, othersSession);
  ExpectRefusedLikeNull(library, static_cast<unsigned char*>(own) + 1);

  // The library's own handle still works.
  EXPECT_EQ(library->SelectSignerEx(own), 0);
}

// ---------------------------------------------------------------------------------------------
// A new session (the logged-in gate: tests/operations/gate_test.cpp)

TEST(FrameNewSession, GettersGiveEmptyTexts) {
  LibraryInstance library;
  BrisoltHandle session = library.InitializeAndCreate("A123456789");
  for (const TextExport& e : kTextExports) {
    if (std::strcmp(e.name, "GetMIDwebURL") == 0) continue;  // builds an address, see below
    const char* text = e.call(library.api(), session);
    ASSERT_NE(text, nullptr) << e.name;
    EXPECT_STREQ(text, "") << e.name;
  }
}

TEST(FrameNewSession, ComponentOperationsNeedNoLogin) {
  LibraryInstance library;
  BrisoltHandle session = library.InitializeAndCreate("A123456789");
  library.component().SetReply("CorvaneQueryState", R"({"suggestAction":"Apply"})");
  EXPECT_EQ(library->SelectSignerEx(session), 0) << library->GetErrorMsg(session);
  unsigned char buffer[64];
  unsigned int length = sizeof buffer;
  EXPECT_EQ(library->SignPkcs1(session, "x", buffer, &length), 0) << library->GetErrorMsg(session);
  length = sizeof buffer;
  EXPECT_EQ(library->SignPkcs7(session, "x", buffer, &length), 0) << library->GetErrorMsg(session);
  EXPECT_EQ(library->CorvaneQueryState(session), 1) << library->GetErrorMsg(session);
}

TEST(FrameNewSession, MobileIdAddressNeedsNoLogin) {
  LibraryInstance library;
  BrisoltHandle session = library.InitializeAndCreate("a123456789", "SRC");
  const std::string url = library->GetMIDwebURL(session);
  EXPECT_TRUE(StartsWith(url, kProductionPage + "IDNO=A123456789&HashKey=")) << url;
  EXPECT_TRUE(EndsWith(url, "&Source=SRC")) << url;
  EXPECT_STREQ(library->GetErrorMsg(session), "");
}

// ---------------------------------------------------------------------------------------------
// Brisolt_Initialize

TEST(FrameInitialize, CallsInitWebOnceWithTheCompanyStrings) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("FIRST"), 0);
  ASSERT_EQ(library->Brisolt_Initialize("SECOND"), 0);
  ASSERT_EQ(library->Brisolt_Initialize(nullptr), 0);
  const auto& component = library.component();
  EXPECT_EQ(component.InitWebCount(), 1);
  const auto calls = component.CallsOf("initWeb");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].strings.size(), 2u);
  EXPECT_EQ(calls[0].strings[0].units, u"53160947");
  EXPECT_EQ(calls[0].strings[1].units, u"VARNOCK");
  for (const auto& s : calls[0].strings) {
    EXPECT_FALSE(s.isNull);
    EXPECT_TRUE(s.layoutOk);
  }
}

TEST(FrameInitialize, InitWebStringsAreLeftToTheComponent) {
  LibraryInstance library;
  BrisoltHandle session = library.InitializeAndCreate("A1");
  // Work that makes and releases many strings of the same size after initWeb returned.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(library->SelectSignerEx(session), 0);
  }
  EXPECT_TRUE(library.component().InitWebStringsIntact());
}

// initWeb's result is not looked at: a component that answers 7 still starts.
TEST(FrameInitialize, ANonZeroInitWebResultStillStarts) {
  LibraryInstance library;
  library.component().SetInitWebResult(7);
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  EXPECT_EQ(library.component().InitWebCount(), 1);
  BrisoltHandle session = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, "A1"), 0);
  EXPECT_EQ(library->SelectSignerEx(session), 0) << library->GetErrorMsg(session);
}

// Start-up needs initWeb: a component without it leaves the library uninitialised.
TEST(FrameInitialize, AComponentWithoutInitWebFailsStartUp) {
  LibraryInstance library(ComponentPlacement::kBeside, brisolt_test::ComponentVariant::kWithoutInitWeb);
  ASSERT_EQ(library.component().entryPoints().initWeb, nullptr);
  ASSERT_NE(library.component().entryPoints().signPkcs1, nullptr);
  EXPECT_EQ(library->Brisolt_Initialize("SRC"), -1);
  EXPECT_EQ(library->Brisolt_Initialize("SRC"), -1);
  BrisoltHandle session = reinterpret_cast<BrisoltHandle>(0x1234);
  EXPECT_EQ(library->Brisolt_CreateInstance(&session, "A1"), -1);
  EXPECT_EQ(session, reinterpret_cast<BrisoltHandle>(0x1234));
  EXPECT_EQ(library.component().CallCount(), 0);
}

TEST(FrameInitialize, KeepsTheSourceOfTheFirstSuccessfulCall) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("FIRST"), 0);
  ASSERT_EQ(library->Brisolt_Initialize("SECOND"), 0);
  BrisoltHandle session = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, "A1"), 0);
  EXPECT_TRUE(EndsWith(library->GetMIDwebURL(session), "&Source=FIRST")) << library->GetMIDwebURL(session);
}

TEST(FrameInitialize, NullSourceIsTheEmptySource) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize(nullptr), 0);
  BrisoltHandle session = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, "A1"), 0);
  EXPECT_TRUE(EndsWith(library->GetMIDwebURL(session), "&Source=")) << library->GetMIDwebURL(session);
}

TEST(FrameInitialize, MissingComponentFailsUntilItIsPlaced) {
  LibraryInstance library(ComponentPlacement::kAbsent);
  EXPECT_EQ(library->Brisolt_Initialize("EARLY"), -1);
  EXPECT_EQ(library->Brisolt_Initialize("EARLY"), -1);
  BrisoltHandle session = reinterpret_cast<BrisoltHandle>(0x1234);
  EXPECT_EQ(library->Brisolt_CreateInstance(&session, "A1"), -1);
  EXPECT_EQ(session, reinterpret_cast<BrisoltHandle>(0x1234));

  const auto& component = library.PlaceComponent();
  EXPECT_EQ(library->Brisolt_Initialize("LATE"), 0);
  EXPECT_EQ(component.InitWebCount(), 1);
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, "A1"), 0);
  // The failed calls left no source behind.
  EXPECT_TRUE(EndsWith(library->GetMIDwebURL(session), "&Source=LATE")) << library->GetMIDwebURL(session);
}

// Start-up has no error text, so it leaves its reason in the thread's system error slot
// (errno, the last-error value), on success too; each case starts from a slot holding junk.
TEST(FrameInitialize, LeavesItsReasonInTheSystemErrorSlot) {
  const auto& codes = brisolt_test::kStartReasonCodes;
  enum class Setup { kWhole, kAbsent, kNotALibrary, kWithoutInitWeb, kInitWebAnswers7 };
  struct Case {
    const char* name;
    Setup setup;
    int result;
    long code;
  };
  const Case cases[] = {
      {"started", Setup::kWhole, 0, codes.started},
      {"no component beside the library", Setup::kAbsent, -1, codes.componentAbsent},
      {"a component file the loader refuses", Setup::kNotALibrary, -1, codes.componentRefused},
      {"a component without initWeb", Setup::kWithoutInitWeb, -1, codes.entryPointMissing},
      {"initWeb refuses; the library starts all the same", Setup::kInitWebAnswers7, 0, codes.initWebRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool beside = c.setup != Setup::kAbsent && c.setup != Setup::kNotALibrary;
    LibraryInstance library(beside ? ComponentPlacement::kBeside : ComponentPlacement::kAbsent,
                            c.setup == Setup::kWithoutInitWeb ? brisolt_test::ComponentVariant::kWithoutInitWeb
                                                              : brisolt_test::ComponentVariant::kWhole);
    if (c.setup == Setup::kNotALibrary) {
      const std::string text = brisolt_test::MakeScratchDirectory() + "/" + brisolt_test::kComponentFileName;
      FILE* file = std::fopen(text.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs("not a library\n", file);
      std::fclose(file);
      brisolt_test::CopyFileInto(text, library.directory());
    }
    if (c.setup == Setup::kInitWebAnswers7) library.component().SetInitWebResult(7);

    brisolt_test::SetLastSystemError(4242);
    const int result = library->Brisolt_Initialize("SRC");
    const long code = brisolt_test::LastSystemError();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(code, c.code);
    // A second call repeats a failure's reason, and names a success as done before.
    brisolt_test::SetLastSystemError(4242);
    EXPECT_EQ(library->Brisolt_Initialize("SRC"), c.result);
    EXPECT_EQ(brisolt_test::LastSystemError(), c.result == 0 ? codes.alreadyStarted : c.code);
  }
}

// A component of the same file name that is already loaded in the process (found by its
// soname by anyone who asks for the bare name) is not used.
TEST(FrameInitialize, ComponentAlreadyLoadedElsewhereIsNotUsed) {
  const brisolt_test::ComponentDouble decoy = brisolt_test::LoadComponentCopy();
  LibraryInstance library(ComponentPlacement::kAbsent);
  EXPECT_EQ(library->Brisolt_Initialize("SRC"), -1);
  EXPECT_EQ(decoy.InitWebCount(), 0);

  const auto& component = library.PlaceComponent();
  EXPECT_EQ(library->Brisolt_Initialize("SRC"), 0);
  EXPECT_EQ(component.InitWebCount(), 1);
  EXPECT_EQ(decoy.InitWebCount(), 0);
}

// The library search path of a new process names a directory that holds the component file;
// the library, whose own directory has none, does not load it.
TEST(FrameInitialize, ComponentOnTheSearchPathIsNotUsed) {
  LibraryInstance library(ComponentPlacement::kAbsent);
  const std::string decoyDirectory = brisolt_test::MakeScratchDirectory();
  const std::string decoy = brisolt_test::CopyFileInto(brisolt_test::BuiltComponentFile(), decoyDirectory);
  EXPECT_EQ(brisolt_test::InitializeInChildProcess(library.libraryPath(), decoyDirectory, decoy),
            brisolt_test::ProbeOutcome::kInitializeFailed);

  // The same probe with the component beside the library succeeds, so the probe can tell.
  library.PlaceComponent();
  EXPECT_EQ(brisolt_test::InitializeInChildProcess(library.libraryPath(), decoyDirectory, decoy),
            brisolt_test::ProbeOutcome::kInitializeSucceeded);
}

// A host loads the library by a relative name and then changes its working directory to one
// that holds a file of the library's name and a decoy component. The library's directory is
// where the library was loaded from, not where its name points now: the decoy is not loaded.
TEST(FrameInitialize, AChangedWorkingDirectoryDoesNotMoveTheLibrarysDirectory) {
#ifdef _WIN32
  // Wine's loader takes ".\BrisoltLib.dll" from the application's directory (the built
  // library, with a component beside it), so this host cannot be staged there. Windows names
  // a module by its full path in any case.
  GTEST_SKIP() << "a relative module name cannot be staged under Wine";
#endif
  LibraryInstance library(ComponentPlacement::kAbsent);
  const std::string decoyDirectory = brisolt_test::MakeScratchDirectory();
  const std::string decoy = brisolt_test::CopyFileInto(brisolt_test::BuiltComponentFile(), decoyDirectory);
  brisolt_test::CopyFileInto(library.libraryPath(), decoyDirectory);
  const std::string nowhere = brisolt_test::MakeScratchDirectory();
  EXPECT_EQ(brisolt_test::InitializeInChildProcess(library.libraryPath(), nowhere, decoy, decoyDirectory),
            brisolt_test::ProbeOutcome::kInitializeFailed);

  // With the component beside the library, the same host succeeds, still without the decoy.
  library.PlaceComponent();
  EXPECT_EQ(brisolt_test::InitializeInChildProcess(library.libraryPath(), nowhere, decoy, decoyDirectory),
            brisolt_test::ProbeOutcome::kInitializeSucceeded);
}

// ---------------------------------------------------------------------------------------------
// Brisolt_SetEnvironment

TEST(FrameEnvironment, AcceptsZeroAndOneOnly) {
  LibraryInstance library;
  struct Case {
    int environment;
    int result;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, -1}, {-1, -1}, {100, -1}, {0, 0}, {1, 0}};
  for (const Case& c : cases) EXPECT_EQ(library->Brisolt_SetEnvironment(c.environment), c.result) << c.environment;
}

TEST(FrameEnvironment, FilterAndPageAddressFollowTheEnvironment) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_SetEnvironment(0), 0);  // before Brisolt_Initialize
  BrisoltHandle session = library.InitializeAndCreate("AB12");
  struct Step {
    int environment;  // -1: no switch
    int result;
    const char* prefix;
    const std::string* page;
  };
  const Step steps[] = {
      {-1, 0, kEvaluationPrefix, &kTestPage},      // set before start-up
      {2, -1, kEvaluationPrefix, &kTestPage},      // refused: nothing changes
      {1, 0, kProductionPrefix, &kProductionPage},
      {7, -1, kProductionPrefix, &kProductionPage},
      {0, 0, kEvaluationPrefix, &kTestPage},
  };
  for (const Step& s : steps) {
    if (s.environment != -1) {
      EXPECT_EQ(library->Brisolt_SetEnvironment(s.environment), s.result);
    }
    const SelectionSeen seen = SelectAndRead(library, session);
    EXPECT_EQ(seen.filter, Ascii16(std::string(s.prefix) + "AB12//")) << "after " << s.environment;
    EXPECT_TRUE(StartsWith(library->GetMIDwebURL(session), *s.page + "IDNO=AB12&HashKey="))
        << "after " << s.environment << ": " << library->GetMIDwebURL(session);
  }
}

TEST(FrameEnvironment, StartsInProduction) {
  LibraryInstance library;
  BrisoltHandle session = library.InitializeAndCreate("AB12");
  EXPECT_EQ(SelectAndRead(library, session).filter, Ascii16(std::string(kProductionPrefix) + "AB12//"));
  EXPECT_TRUE(StartsWith(library->GetMIDwebURL(session), kProductionPage)) << library->GetMIDwebURL(session);
}

// ---------------------------------------------------------------------------------------------
// Brisolt_CreateInstance

const BrisoltHandle kUntouched = reinterpret_cast<BrisoltHandle>(0x5A5A5A5A);

TEST(FrameCreateInstance, BeforeInitialisationMakesNothing) {
  LibraryInstance library;
  BrisoltHandle handle = kUntouched;
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "A1"), -1);
  EXPECT_EQ(handle, kUntouched);
  // Nothing was registered: after start-up the same ID is new.
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "A1"), 0);
  EXPECT_NE(handle, kUntouched);
}

TEST(FrameCreateInstance, UpperCasesTheIdAndMakesOneSessionPerId) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  BrisoltHandle session = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, "x1y2z3"), 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(SelectAndRead(library, session).idno, u"X1Y2Z3");

  for (const char* again : {"X1Y2Z3", "x1y2z3", "x1Y2z3"}) {
    BrisoltHandle handle = kUntouched;
    EXPECT_EQ(library->Brisolt_CreateInstance(&handle, again), 1) << again;
    EXPECT_EQ(handle, kUntouched) << again;
  }
  // Other IDs are still new, and get sessions of their own.
  BrisoltHandle second = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&second, "x1y2z"), 0);
  EXPECT_NE(second, session);
  EXPECT_EQ(SelectAndRead(library, second).idno, u"X1Y2Z");
}

// An ID that is a prefix of another is a customer of its own, whichever comes first, and each
// keeps its one session.
TEST(FrameCreateInstance, AnIdThatIsAPrefixOfAnotherIsAnotherCustomer) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  const std::vector<std::vector<const char*>> orders = {
      {"P1", "P12"}, {"Q12", "Q1"}, {"R1", "R123", "R12"}, {"\xA4\xA4", "\xA4\xA4\xA4\xA5"}};
  for (const auto& ids : orders) {
    std::vector<BrisoltHandle> sessions;
    for (const char* id : ids) {
      BrisoltHandle session = nullptr;
      ASSERT_EQ(library->Brisolt_CreateInstance(&session, id), 0) << id;
      for (BrisoltHandle earlier : sessions) EXPECT_NE(session, earlier) << id;
      sessions.push_back(session);
    }
    for (const char* id : ids) {
      BrisoltHandle handle = kUntouched;
      EXPECT_EQ(library->Brisolt_CreateInstance(&handle, id), 1) << id << " again";
      EXPECT_EQ(handle, kUntouched) << id << " again";
    }
  }
  BrisoltHandle handle = kUntouched;
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "p12"), 1);
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "P"), 0);
}

TEST(FrameCreateInstance, EmptyAndNullIdAreTheSameEmptyId) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  BrisoltHandle session = nullptr;
  ASSERT_EQ(library->Brisolt_CreateInstance(&session, nullptr), 0);
  ASSERT_NE(session, nullptr);
  const SelectionSeen seen = SelectAndRead(library, session);
  EXPECT_EQ(seen.idno, u"");
  EXPECT_EQ(seen.filter, Ascii16(std::string(kProductionPrefix) + "//"));
  BrisoltHandle handle = kUntouched;
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, ""), 1);
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, nullptr), 1);
  EXPECT_EQ(handle, kUntouched);
}

TEST(FrameCreateInstance, NullHandleVariableRegistersNothing) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  EXPECT_EQ(library->Brisolt_CreateInstance(nullptr, "A1"), -1);
  BrisoltHandle session = nullptr;
  EXPECT_EQ(library->Brisolt_CreateInstance(&session, "A1"), 0);
  EXPECT_NE(session, nullptr);
}

// Code page 950: a double-byte character is upper-cased as one character, never byte by byte.
TEST(FrameCreateInstance, UpperCasesBig5CharactersAsWholeCharacters) {
  LibraryInstance library;
  ASSERT_EQ(library->Brisolt_Initialize("SRC"), 0);
  struct Case {
    const char* what;
    const char* id;          // Big5 bytes
    std::u16string idno;     // what the component is given
  };
  const Case cases[] = {
      {"full-width a", "\xA2\xE9", u"\uFF21"},
      {"full-width z and digits", "1\xA2\xE8" "2", u"1\uFF3A2"},
      {"Greek alpha (trail byte is a reverse solidus)", "\xA3\x5C", u"\u0391"},
      {"Greek omega", "\xA3\x73", u"\u03A9"},
      {"trail byte 'a' stays", "\xA4\x61x", u"\u5140X"},
      {"trail byte 'z' stays", "a\xA5\x7A", u"A\u53ED"},
      {"CJK without case", "\xA4\xA4q", u"\u4E2DQ"},
  };
  for (const Case& c : cases) {
    BrisoltHandle session = nullptr;
    ASSERT_EQ(library->Brisolt_CreateInstance(&session, c.id), 0) << c.what;
    EXPECT_EQ(SelectAndRead(library, session).idno, c.idno) << c.what;
  }
  // The registry holds the upper-cased bytes: the upper-case forms are the same customers.
  BrisoltHandle handle = kUntouched;
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "\xA2\xCF"), 1);  // U+FF21
  EXPECT_EQ(library->Brisolt_CreateInstance(&handle, "\xA3\x44"), 1);  // U+0391
  EXPECT_EQ(handle, kUntouched);
  // A441 (U+4E59) differs from A461 only where a byte-wise upper-casing would have met.
  BrisoltHandle other = nullptr;
  EXPECT_EQ(library->Brisolt_CreateInstance(&other, "\xA4\x41X"), 0);
  EXPECT_EQ(SelectAndRead(library, other).idno, u"\u4E59X");
}

}  // namespace
