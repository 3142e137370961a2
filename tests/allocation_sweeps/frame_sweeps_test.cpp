// Allocation-failure sweeps of start-up, the environment switch and session creation, and the
// check that the getters allocate nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "component/cert_center.h"
#include "operation_case.h"

namespace brisolt::oom {
namespace {

class HooksEnvironment : public testing::Environment {
 public:
  void SetUp() override { PrepareHooks(); }
};
testing::Environment* const g_hooks = testing::AddGlobalTestEnvironment(new HooksEnvironment);

// --- Brisolt_Initialize -------------------------------------------------------------------------

class InitializeSweep : public SweepCase {
 public:
  void WarmUp() override {
    Prepare();
    if (Call().result != 0) throw std::runtime_error("Brisolt_Initialize failed");
    initialised_ = true;
  }
  // A copy that was initialised stays so: the next call needs a fresh one.
  void Prepare() override {
    if (library_ == nullptr || initialised_) {
      library_ = std::make_unique<brisolt_test::LibraryInstance>();
      SetModules(reinterpret_cast<const void*>(library_->api().Login),
                 reinterpret_cast<const void*>(library_->component().entryPoints().initWeb));
      initialised_ = false;
    }
    initWebCalls_ = library_->component().InitWebCount();
  }
  CallOutcome Call() override { return {library_->api().Brisolt_Initialize("OOM sweep host"), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const brisolt_test::BrisoltApi& api = library_->api();
    const int initWebRuns = library_->component().InitWebCount() - initWebCalls_;
    BrisoltHandle probe = nullptr;
    char id[32];
    std::snprintf(id, sizeof id, "oom-probe-%05u", ++probes_);
    if (outcome.result == 0) {
      initialised_ = true;
      if (initWebRuns != 1) problems.push_back("initialised after " + std::to_string(initWebRuns) + " initWeb calls");
      if (!library_->component().InitWebStringsIntact())
        problems.push_back("the strings given to initWeb were released");
      // The ID holds the full-width small letter a (A2 E9 in code page 950): its capital (A2 CF)
      // in the session's IDNO shows that the code page works after this start-up.
      if (api.Brisolt_CreateInstance(&probe, (std::string(id) + "\xA2\xE9").c_str()) != 0) {
        problems.push_back("initialised, but no session can be made");
      } else if (ReadSession(api, probe)[Field::kIdno].find("\xA2\xCF") == std::string::npos) {
        problems.push_back("initialised, but the code page no longer converts: IDNO \"" +
                           ReadSession(api, probe)[Field::kIdno] + "\"");
      }
    } else if (outcome.result == -1 && injected) {
      // initWeb comes before the source text is kept, so a failure after it lets it run again
      // on the next start-up.
      if (initWebRuns > 1) problems.push_back("initWeb ran " + std::to_string(initWebRuns) + " times");
      if (api.Brisolt_CreateInstance(&probe, id) != -1 || probe != nullptr)
        problems.push_back("start-up failed, but a session can be made");
    } else {
      problems.push_back("returned " + std::to_string(outcome.result) +
                         (injected ? " after a failed allocation" : " although no allocation failed"));
    }
    initWebRunsInCall_ = initWebRuns;
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override {
    // The centre is made by the first start-up of a copy and kept, also when that start-up
    // fails; the code page's tables are made by the first conversion and kept.
    DropFirst(live, [](const LiveBlock& b) { return b.size == sizeof(CCertCenter); });
    DropFirst(live, [](const LiveBlock& b) { return b.size >= 256 * 1024; });
    // The two strings given to initWeb pass to the component: a length prefix, the UTF-16 units
    // of "53160947" and of "VARNOCK", and a two-byte terminator.
    if (initWebRunsInCall_ == 1) {
      DropFirst(live, [](const LiveBlock& b) { return b.size == 4 + 2 * 8 + 2; });
      DropFirst(live, [](const LiveBlock& b) { return b.size == 4 + 2 * 7 + 2; });
    }
  }

 private:
  template <typename Match>
  static void DropFirst(std::vector<LiveBlock>& live, Match match) {
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (it->origin == Origin::Library && match(*it)) {
        live.erase(it);
        return;
      }
    }
  }

  std::unique_ptr<brisolt_test::LibraryInstance> library_;
  bool initialised_ = false;
  int initWebCalls_ = 0;
  int initWebRunsInCall_ = 0;
  unsigned probes_ = 0;
};

TEST(AllocationFailure, Brisolt_Initialize) {
  InitializeSweep sweep;
  RunSweepAndExpectNoProblem("Brisolt_Initialize", sweep);
}

// --- Brisolt_SetEnvironment -----------------------------------------------------------------------

class EnvironmentSweep : public OperationCase {
 public:
  EnvironmentSweep() : session_(NewSession()) {
    api().Brisolt_SetEnvironment(0);
    testPage_ = PageOf(api().GetMIDwebURL(session_));
    api().Brisolt_SetEnvironment(1);
    productionPage_ = PageOf(api().GetMIDwebURL(session_));
    if (testPage_.empty() || testPage_ == productionPage_) throw std::runtime_error("no page addresses to compare");
  }

  void Prepare() override {
    if (api().Brisolt_SetEnvironment(1) != 0) throw std::runtime_error("no production environment");
  }
  CallOutcome Call() override { return {api().Brisolt_SetEnvironment(0), nullptr}; }
  // No session's text: the result is all the host is told.
  void CheckUnderLastingFailure(const CallOutcome&, std::vector<std::string>&) override {}
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const std::string page = PageOf(api().GetMIDwebURL(session_));
    if (outcome.result == 0) {
      if (page != testPage_) problems.push_back("switched to the test environment, but the page is " + page);
    } else if (outcome.result == -1 && injected) {
      if (page != productionPage_) problems.push_back("the switch failed, but the page is " + page);
    } else {
      problems.push_back("returned " + std::to_string(outcome.result) +
                         (injected ? " after a failed allocation" : " although no allocation failed"));
    }
    switched_ = outcome.result == 0;
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override {
    // The three addresses of the environment now belong to the library.
    if (switched_ && live.size() <= 3) live.clear();
  }

 private:
  static std::string PageOf(const std::string& address) { return address.substr(0, address.find("IDNO=")); }

  BrisoltHandle session_;
  std::string testPage_, productionPage_;
  bool switched_ = false;
};

TEST(AllocationFailure, Brisolt_SetEnvironment) {
  EnvironmentSweep sweep;
  RunSweepAndExpectNoProblem("Brisolt_SetEnvironment", sweep);
}

// --- Brisolt_CreateInstance -----------------------------------------------------------------------

// Every ID holds the full-width small letter a (A2 E9 in code page 950), which upper-casing
// turns into the full-width capital A (A2 CF) by the locale's mapping.
class CreateInstanceSweep : public OperationCase {
 public:
  // Without the warm-up, the first call of the sweep is the library's first use of the locale's
  // upper-case mapping (start-up has made the code page's tables already).
  explicit CreateInstanceSweep(bool warmUp) : warmUp_(warmUp) {}

  void WarmUp() override {
    if (warmUp_) OperationCase::WarmUp();
  }
  void Prepare() override {
    std::snprintf(number_, sizeof number_, "%05u", ++ids_);
    handle_ = kUnwritten;
  }
  CallOutcome Call() override {
    return {api().Brisolt_CreateInstance(&handle_, (std::string("oom-\xA2\xE9-") + number_).c_str()), nullptr};
  }
  void CheckUnderLastingFailure(const CallOutcome&, std::vector<std::string>&) override {}
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const bool written = handle_ != kUnwritten;
    const std::string idno = std::string("OOM-\xA2\xCF-") + number_;
    if (outcome.result == 0 || (outcome.result == -1 && injected && written)) {
      // A failure after the handle was written (while the ID is registered) leaves a usable
      // session in the host's variable.
      if (!written) {
        problems.push_back("returned 0 without writing the handle");
        return;
      }
      const SessionState state = ReadSession(api(), handle_);
      if (state[Field::kIdno] != idno) problems.push_back("the new session's IDNO is \"" + state[Field::kIdno] + "\"");
      before_ = SessionState{};
      before_[Field::kIdno] = idno;
      ExpectOnlyChanged(problems, state, {});
      BrisoltHandle again = kUnwritten;
      if (outcome.result == 0 && api().Brisolt_CreateInstance(&again, idno.c_str()) != 1)
        problems.push_back("the new session's ID is not registered");
    } else if (outcome.result == -1 && injected) {
      // Nothing was made.
    } else {
      problems.push_back("returned " + std::to_string(outcome.result) +
                         (injected ? " after a failed allocation" : " although no allocation failed"));
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override {
    if (handle_ == kUnwritten) return;
    DropBlock(live, handle_);
    DropSessionTexts(live);
    // The ID's node in the registry, and the handle's node (and bucket array) in the set of
    // handles given out.
    if (live.size() <= 3) live.clear();
  }

 private:
  static inline const BrisoltHandle kUnwritten = reinterpret_cast<BrisoltHandle>(0x5A5A5A5A);
  bool warmUp_;
  unsigned ids_ = 0;
  char number_[16] = {};
};

TEST(AllocationFailure, Brisolt_CreateInstance) {
  CreateInstanceSweep sweep(true);
  RunSweepAndExpectNoProblem("Brisolt_CreateInstance", sweep);
}

// A failure while the locale for upper-casing is first made must not spoil it for every later
// call.
TEST(AllocationFailure, Brisolt_CreateInstanceFirstUpperCasing) {
  CreateInstanceSweep sweep(false);
  RunSweepAndExpectNoProblem("Brisolt_CreateInstance, first upper-casing", sweep);
}

// --- the getters ----------------------------------------------------------------------------------

TEST(AllocationFailure, GettersAllocateNothing) {
  brisolt_test::LibraryInstance library;
  const BrisoltHandle session = library.InitializeAndCreate("oom-getters");
  SetModules(reinterpret_cast<const void*>(library->Login),
             reinterpret_cast<const void*>(library.component().entryPoints().initWeb));
  const brisolt_test::BrisoltApi& api = library.api();
  const struct {
    const char* name;
    const char* (*getter)(BrisoltHandle);
  } getters[] = {{"GetUserPhone", api.GetUserPhone},
                 {"GetUserEmail", api.GetUserEmail},
                 {"GetSN", api.GetSN},
                 {"GetCN", api.GetCN},
                 {"GetNTB", api.GetNTB},
                 {"GetNTA", api.GetNTA},
                 {"GetSession", api.GetSession},
                 {"GetErrorMsg", api.GetErrorMsg}};
  for (const auto& g : getters) {
    for (BrisoltHandle handle : {session, BrisoltHandle{nullptr}}) {
      Arm(Origin::Library, 1);
      const char* text = g.getter(handle);
      const WindowCounts counts = Disarm();
      EXPECT_NE(text, nullptr) << g.name;
      EXPECT_EQ(counts.library + counts.foreign, 0u) << g.name << " allocated";
    }
    std::cout << "[ SWEEP    ] " << g.name << ": 0 allocation points" << std::endl;
  }
}

}  // namespace
}  // namespace brisolt::oom
