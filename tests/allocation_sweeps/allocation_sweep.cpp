#include "allocation_sweep.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace brisolt::oom {
namespace {

constexpr std::size_t kKeptProblems = 40;
constexpr std::size_t kListedBlocks = 8;
constexpr double kSlowSeconds = 5;

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

struct Iteration {
  WindowCounts counts;
  std::vector<LiveBlock> leftover;
  std::vector<std::string> problems;
};

// The leftover blocks that nothing accounts for. libcurl and OpenSSL keep caches of their own
// (fetched algorithms, error queues): a call whose foreign blocks are no more than the foreign
// blocks from before it that it freed replaced entries rather than adding them.
std::vector<LiveBlock> Unaccounted(const Iteration& iteration) {
  std::vector<LiveBlock> library, foreign;
  for (const LiveBlock& block : iteration.leftover)
    (block.origin == Origin::Library ? library : foreign).push_back(block);
  if (foreign.size() > iteration.counts.foreignReleasedEarlier)
    library.insert(library.end(), foreign.begin(), foreign.end());
  return library;
}

Iteration RunOnce(SweepCase& sweepCase, Origin origin, std::uint64_t failAt) {
  sweepCase.Prepare();
  Arm(origin, failAt);
  const CallOutcome outcome = sweepCase.Call();
  Iteration iteration;
  iteration.counts = Disarm();
  // OpenSSL keeps the errors of failed steps (with copies of their file and function names) in
  // the thread's error queue until later errors push them out, and ERR_clear_error keeps the
  // text buffers of its slots for reuse: memory the thread holds, not a leak of the call. Which
  // slots already held a buffer depends on every error before, so the thread's OpenSSL state is
  // released whole; the next call makes it anew.
  ERR_clear_error();
  OPENSSL_thread_stop();
  iteration.leftover = LiveBlocks();
  sweepCase.Check(outcome, iteration.counts.injected, iteration.problems);
  sweepCase.DropKept(outcome, iteration.leftover);
  if (iteration.counts.overflow) iteration.problems.push_back("more live blocks than the hooks can list");
  return iteration;
}

std::string DescribeBlocks(const std::vector<LiveBlock>& blocks) {
  std::ostringstream text;
  text << blocks.size() << " block(s) kept:";
  for (std::size_t i = 0; i < blocks.size() && i < kListedBlocks; ++i)
    text << " [" << blocks[i].size << " bytes from " << DescribeAddress(blocks[i].caller) << "]";
  if (blocks.size() > kListedBlocks) text << " ...";
  if (!blocks.empty() && !blocks[0].trace.empty()) {
    text << "\n    the first one was allocated at:";
    for (const void* frame : blocks[0].trace) text << "\n      " << DescribeAddress(frame);
  }
  return text.str();
}

class SweepRun {
 public:
  SweepRun(SweepCase& sweepCase, const SweepLimits& limits)
      : case_(sweepCase), limits_(limits), start_(std::chrono::steady_clock::now()) {}

  SweepReport Run() {
    case_.WarmUp();
    WindowCounts last;
    for (std::uint64_t n = 1; n <= limits_.maxLibraryPoints; ++n) {
      if (OutOfTime("library allocation " + std::to_string(n))) return Finish();
      last = Point(Origin::Library, n);
      if (!last.injected) {
        report_.libraryPoints = n - 1;
        report_.foreignTotal = last.foreign;
        report_.complete = true;
        break;
      }
    }
    if (!report_.complete) {
      Problem("the call still made a library allocation after " + std::to_string(limits_.maxLibraryPoints) +
              " were failed one by one");
      return Finish();
    }
    for (std::uint64_t n = 1; n <= report_.libraryPoints; ++n) {
      if (OutOfTime("lasting failure from library allocation " + std::to_string(n))) return Finish();
      LastingPoint(n);
    }
    const std::uint64_t lastPoint =
        limits_.lastForeignPoint != 0 ? std::min(limits_.lastForeignPoint, report_.foreignTotal) : report_.foreignTotal;
    std::vector<std::uint64_t> points;
    for (std::uint64_t n = limits_.firstForeignPoint; n <= std::min(limits_.denseForeignHead, lastPoint); ++n)
      points.push_back(n);
    const std::uint64_t spreadFrom = std::max(limits_.firstForeignPoint, limits_.denseForeignHead + 1);
    for (std::uint64_t n : SpreadPoints(spreadFrom, lastPoint, limits_.foreignPoints)) points.push_back(n);
    for (std::uint64_t n : points) {
      if (OutOfTime("foreign allocation " + std::to_string(n))) return Finish();
      if (Point(Origin::Foreign, n).injected) ++report_.foreignInjected;
    }
    return Finish();
  }

 private:
  WindowCounts Point(Origin origin, std::uint64_t n) {
    const std::string where =
        (origin == Origin::Library ? "library allocation " : "foreign allocation ") + std::to_string(n) + ": ";
    const auto started = std::chrono::steady_clock::now();
    Iteration first = RunOnce(case_, origin, n);
    NoteDuration(where, std::chrono::steady_clock::now() - started);
    for (const std::string& problem : first.problems) Problem(where + problem);
    const std::vector<LiveBlock> kept = Unaccounted(first);
    if (!kept.empty()) {
      // State that the process makes once (a cache filled on the way of a failure, say) does
      // not come back when the same call fails at the same point again; a leak does.
      const std::vector<LiveBlock> keptAgain = Unaccounted(RunOnce(case_, origin, n));
      if (keptAgain.empty()) {
        ++report_.retainedOnce;
        if (report_.retainedOnceExample.empty()) report_.retainedOnceExample = where + DescribeBlocks(kept);
      } else {
        Problem(where + "leak: " + DescribeBlocks(keptAgain));
      }
    }
    return first.counts;
  }

  // Every library allocation from the n-th on fails.
  void LastingPoint(std::uint64_t n) {
    case_.Prepare();
    Arm(Origin::Library, n, true);
    const CallOutcome outcome = case_.Call();
    Disarm();
    ERR_clear_error();
    OPENSSL_thread_stop();
    std::vector<std::string> problems;
    case_.CheckUnderLastingFailure(outcome, problems);
    for (const std::string& problem : problems)
      Problem("every library allocation failing from the " + std::to_string(n) + "th on: " + problem);
  }

  // A failure deep in a TLS handshake can leave libcurl waiting for the connection's time-out;
  // such calls are listed, since they bound how long a sweep takes.
  void NoteDuration(const std::string& where, std::chrono::steady_clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds < kSlowSeconds) return;
    ++report_.slowPoints;
    if (seconds <= report_.slowestSeconds) return;
    report_.slowestSeconds = seconds;
    std::ostringstream text;
    text << where << std::fixed << std::setprecision(1) << seconds << " s";
    const std::vector<const void*> trace = FailedAllocationTrace();
    if (!trace.empty()) text << ", the failed allocation was made at:";
    for (const void* frame : trace) text << "\n      " << DescribeAddress(frame);
    report_.slowestPoint = text.str();
  }

  bool OutOfTime(const std::string& next) {
    if (std::chrono::steady_clock::now() - start_ <= limits_.timeBudget) return false;
    Problem("time budget of " + std::to_string(limits_.timeBudget.count()) + " s used up before " + next +
            " (BRISOLT_OOM_SECONDS raises it)");
    return true;
  }

  void Problem(const std::string& problem) {
    ++report_.problemCount;
    if (report_.problems.size() < kKeptProblems) report_.problems.push_back(problem);
  }

  SweepReport Finish() {
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return report_;
  }

  SweepCase& case_;
  const SweepLimits limits_;
  const std::chrono::steady_clock::time_point start_;
  SweepReport report_;
};

}  // namespace

SweepLimits LimitsFromEnvironment() {
  SweepLimits limits;
  limits.foreignPoints = FromEnvironment("BRISOLT_OOM_FOREIGN_POINTS", limits.foreignPoints);
  limits.firstForeignPoint = FromEnvironment("BRISOLT_OOM_FOREIGN_FIRST", limits.firstForeignPoint);
  limits.lastForeignPoint = FromEnvironment("BRISOLT_OOM_FOREIGN_LAST", limits.lastForeignPoint);
  limits.timeBudget = std::chrono::seconds(FromEnvironment("BRISOLT_OOM_SECONDS", limits.timeBudget.count()));
  return limits;
}

std::vector<std::uint64_t> SpreadPoints(std::uint64_t first, std::uint64_t total, std::uint64_t count) {
  std::vector<std::uint64_t> points;
  if (first == 0 || total < first || count == 0) return points;
  const std::uint64_t span = total - first + 1;
  if (span <= count) {
    for (std::uint64_t n = first; n <= total; ++n) points.push_back(n);
    return points;
  }
  if (count == 1) return {first};
  for (std::uint64_t k = 0; k < count; ++k) points.push_back(first + k * (span - 1) / (count - 1));
  return points;
}

SweepReport Sweep(SweepCase& sweepCase, const SweepLimits& limits) { return SweepRun(sweepCase, limits).Run(); }

std::string Summary(const std::string& operation, const SweepReport& report) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  text << operation << ": " << report.libraryPoints << " library allocation points failed one by one, "
       << report.foreignInjected << " of " << report.foreignTotal << " foreign allocation points failed, "
       << report.problemCount << " problem(s), " << report.retainedOnce << " one-time retention(s), " << report.seconds
       << " s";
  if (!report.retainedOnceExample.empty()) text << "\n  first one-time retention: " << report.retainedOnceExample;
  if (report.slowPoints != 0)
    text << "\n  " << report.slowPoints << " call(s) took longer than " << kSlowSeconds << " s; the slowest, "
         << report.slowestPoint;
  return text.str();
}

}  // namespace brisolt::oom
