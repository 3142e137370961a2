// One customer session of the soak run, on a thread of its own: rounds of the whole flow, each
// call possibly meeting a fault armed for this customer just before it, and every outcome held
// against what docs/api.md promises for that fault (or for none).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "brisolt_api.h"
#include "soak_control.h"
#include "soak_options.h"
#include "soak_tally.h"

namespace soak {

using Clock = std::chrono::steady_clock;

// The times the service port was closed for everyone. A call that overlaps one may meet the
// closed port instead of the fault armed for it (or none): the documents promise the call's
// "No Result Data" for that.
//
// A closing also ends the connections a client keeps open for later requests, and so does an
// answer cut short or trickled by a fault (WinINet keeps connections for up to a minute;
// libcurl here keeps none). Such a connection fails once when taken up again, before its
// request reaches the sandbox: up to so many of those failures in the minute after are the
// closing's or the fault's too.
class RefusedWindows {
 public:
  void Add(Clock::time_point from, Clock::time_point to, int keptConnections);
  // A fault that may have left one kept connection ended.
  void AddEndedConnection(Clock::time_point at);
  bool Overlaps(Clock::time_point from, Clock::time_point to) const;
  // True, and one ended connection fewer, when a closing or a fault less than a minute before
  // `from` may have left one that has not failed yet.
  bool TakeKeptConnection(Clock::time_point from);

 private:
  struct Window {
    Clock::time_point from, to;
    int keptConnections;
    bool closing;  // the port closed for everyone (not a fault of one call)
  };
  mutable std::mutex mutex_;
  std::vector<Window> windows_;
};

struct Expected {
  int result;
  std::string text;  // GetErrorMsg afterwards, exactly
};

// A fault the call may meet: the JSON members that arm it (the customer is added), and what the
// documents promise when the call takes it. `ownOutcome`: the call's ordinary outcome (a delay).
struct FaultCase {
  std::string label;    // kind and target, for the figures
  std::string members;
  Expected expected;
  bool ownOutcome = false;
};

struct Shared {
  const demo::BrisoltApi& api;
  const SoakOptions& options;
  const SoakControl& control;
  Tally& tally;
  RefusedWindows& refused;
};

class SoakSession {
 public:
  SoakSession(const Shared& shared, BrisoltHandle handle, std::string customer, unsigned seed);
  void Run(const std::atomic<bool>& stop);

 private:
  struct Outcome {
    int result;
    std::string text;
    bool documented;
  };
  using Action = std::function<int()>;
  using KeptCheck = std::function<std::string()>;

  // One call: maybe arms one of `menu` first, then compares the outcome.
  Outcome Call(const char* function, const std::vector<FaultCase>& menu, const Expected& ordinary,
               const Action& action, const KeptCheck& kept, const std::vector<std::string>& networkWords);
  // A call that the flow needs to succeed: once with a chance of a fault, then, when that one did
  // not give the ordinary result, again without (after a closed port, a few times). True when the
  // ordinary outcome came.
  bool Step(const char* function, const std::vector<FaultCase>& menu, const Expected& ordinary,
            const Action& action, const KeptCheck& kept, const std::vector<std::string>& networkWords);

  bool Round(const std::atomic<bool>& stop);
  bool Confirm();
  bool Certificate(const std::atomic<bool>& stop);
  bool SignOrders();
  bool SignOne(bool pkcs7, const std::string& order, std::string& signature);
  bool Invoke(const char* operation);
  bool Chance(double p);
  void Report(const std::string& line);

  Shared shared_;
  const demo::BrisoltApi& api_;
  BrisoltHandle h_;
  std::string customer_;
  std::mt19937 random_;
  std::string caFile_, outbox_;
  bool holding_ = false;     // the component has a valid certificate of this customer (a run
                             // starts with an empty store)
  bool noticeDue_ = false;   // the next OpenCert sends the gateway its notice
  long orders_ = 0;
};

}  // namespace soak
