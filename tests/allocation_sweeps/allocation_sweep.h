// The allocation-failure sweep of one operation, after curl's torture tests and SQLite's
// out-of-memory tests: the operation is called again and again, each time with one more of its
// allocations failing, until a call makes no allocation that could fail. Every call must end with
// the operation's own result for a failure or its normal result, leave the session as the
// operation may leave it, and keep no memory it had no reason to keep.
//
// The library's own allocations (its code, and libstdc++ and the C library working for it) are
// failed one by one, every one of them. The allocations of libcurl, OpenSSL and the loader run to
// hundreds of thousands per HTTPS request (most of them reading the system's trust store), so a
// fixed number of them, spread evenly over the whole request, is failed instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "allocation_hooks.h"

namespace brisolt::oom {

// What one armed call gave back.
struct CallOutcome {
  int result = 0;
  const char* text = nullptr;  // for the calls that return a text
};

// One operation as the sweep drives it. All but Call run with nothing armed.
class SweepCase {
 public:
  virtual ~SweepCase() = default;

  // Before the first point: makes the state that a process builds on its first request
  // (libcurl's and OpenSSL's start-up, the trust store's first reading), so that it is not
  // taken for what one call keeps.
  virtual void WarmUp() {
    Prepare();
    Call();
  }
  // Brings the library copy, the session, the gateway's script and the component's replies to
  // the starting point of one call, and notes the session as it is.
  virtual void Prepare() = 0;
  // The call under test.
  virtual CallOutcome Call() = 0;
  // Adds to `problems` what is wrong with the outcome and the state after it. `injected` says
  // whether one of the call's allocations failed.
  virtual void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) = 0;
  // After Check: removes from `live` (the blocks the call made that were still not freed when
  // it returned) those that the call rightly keeps, such as a session's texts or a new session;
  // what is left is a leak.
  virtual void DropKept(const CallOutcome& outcome, std::vector<LiveBlock>& live) = 0;
  // After a call during which every library allocation from some point on failed (memory that
  // stays exhausted, so that composing an error text fails too): adds to `problems` what is
  // wrong with how the call reported its failure. Nothing by default; Check and DropKept are
  // not called for such calls.
  virtual void CheckUnderLastingFailure(const CallOutcome& outcome, std::vector<std::string>& problems) {
    static_cast<void>(outcome);
    static_cast<void>(problems);
  }
};

struct SweepLimits {
  std::uint64_t maxLibraryPoints = 20000;
  // An HTTPS request makes some 3000 foreign allocations, and a failing one can cost a TLS
  // handshake's time-outs: this many of them, spread evenly, are failed (all of them when there
  // are fewer). BRISOLT_OOM_FOREIGN_POINTS=20000 fails every one.
  std::uint64_t foreignPoints = 250;
  // The spread covers first..last (BRISOLT_OOM_FOREIGN_FIRST, BRISOLT_OOM_FOREIGN_LAST; 0 is
  // the call's last foreign allocation), to look at one stretch closely.
  std::uint64_t firstForeignPoint = 1;
  std::uint64_t lastForeignPoint = 0;
  // The first this many foreign allocations are each failed in turn before the spread over the
  // rest begins: for calls whose interesting part comes first.
  std::uint64_t denseForeignHead = 0;
  std::chrono::seconds timeBudget{600};
};

// BRISOLT_OOM_FOREIGN_POINTS, _FIRST, _LAST and BRISOLT_OOM_SECONDS override the defaults.
SweepLimits LimitsFromEnvironment();

struct SweepReport {
  std::uint64_t libraryPoints = 0;    // the library's allocation calls in one call: each was failed once,
                                      // and each was the first of lasting failures once
  std::uint64_t foreignTotal = 0;     // libcurl's, OpenSSL's and the loader's in one call
  std::uint64_t foreignInjected = 0;  // how many of those were failed
  std::uint64_t retainedOnce = 0;     // calls whose leftover blocks did not come back on a repeat
  std::string retainedOnceExample;
  std::uint64_t slowPoints = 0;  // calls that took longer than 5 s
  double slowestSeconds = 0;
  std::string slowestPoint;
  std::vector<std::string> problems;
  std::uint64_t problemCount = 0;
  bool complete = false;  // the library sweep reached a call without a failing allocation
  double seconds = 0;
};

SweepReport Sweep(SweepCase& sweepCase, const SweepLimits& limits);

// One line for the test log.
std::string Summary(const std::string& operation, const SweepReport& report);

// The points of an evenly spread sample of `count` out of first..total (all of them when there
// are not more).
std::vector<std::uint64_t> SpreadPoints(std::uint64_t first, std::uint64_t total, std::uint64_t count);

}  // namespace brisolt::oom
