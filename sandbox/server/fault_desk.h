// Scripted faults: what a host's test arranges, before a call, for the next requests of one
// customer or of everyone. A fault is armed through the control interface and taken by the first
// request it fits; each request takes at most one. Every fault taken is written to the request
// log with its number.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

// The requests a fault can aim at. The gateway's are named after the library's operations
// that make them; the component's after its entry points.
//   gateway: Login GetUserOTPType SendOTP CheckOTP CheckCertStatus OpenCert
//   query service: GetIdentifyNo; certification authority: Corvane
//   component: selectSignerEx signPkcs1 signPkcs7 CorvaneQueryState CorvaneInvoke
struct Fault {
  int id = 0;
  std::string kind;      // one of FaultKinds()
  std::string customer;  // upper-case customer ID; empty: everyone
  std::string target;    // one of the names above; "*" any request the kind applies to
  std::string code;      // refusals: the answer code or the component's errCode
  std::string message;   // refusals: the answer's message (UTF-8)
  std::string value;     // situation code, missing member, suggested action
  double seconds = 0;    // delay, trickle, refused
  int remaining = 1;     // requests still to take it
  std::chrono::steady_clock::time_point until{};  // refused: the port opens again then
};

struct FaultKind {
  const char* name;
  const char* family;  // "gateway", "situation", "query", "transport", "component"
  const char* target;  // default target
  const char* code;    // default code
  const char* message; // default message
  const char* what;    // one line for the dashboard and the README
};

const std::vector<FaultKind>& FaultKinds();
const FaultKind* FindFaultKind(const std::string& name);

// Which requests a fault of this kind may take: a gateway refusal only gateway requests, a
// component failure only component calls, a transport fault any request over the network.
bool TargetFits(const FaultKind& kind, const std::string& target);

class FaultDesk {
 public:
  // Arms a fault from the control interface's JSON; nullopt with `problem` set when it is not
  // usable. Defaults come from its kind.
  std::optional<Fault> Arm(const nlohmann::ordered_json& request, std::string& problem);
  // Clears one fault (true when it was armed) or, with id 0, all of them.
  bool Clear(int id);
  // The first armed fault that fits this request, counted down and removed when spent.
  std::optional<Fault> Take(const std::string& target, const std::string& customer);
  // The refused-connection fault in force, if any (taken by no request: the port is closed).
  std::optional<Fault> Refusing();
  std::vector<Fault> Armed();

 private:
  std::mutex mutex_;
  int nextId_ = 1;
  std::vector<Fault> armed_;
};

nlohmann::ordered_json FaultJson(const Fault& fault);
// "fault #3 wrong-password (A123456789, Login)" for log lines.
std::string FaultLabel(const Fault& fault);
// "2.5 s"
std::string SecondsText(double seconds);

}  // namespace sandbox
