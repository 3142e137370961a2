/*
 * Keeps the list of scripted faults and hands each one to a request it was set up for. Arm checks
 * a JSON request against the table of kinds, fills gaps from that table and appends the result.
 * Take walks the list in arming order, so of two faults that fit the same request the older is
 * spent first. Refused connections go another way: Take skips them, and Refusing ends them by the
 * clock instead of by a count. The list and the id counter are shared under one mutex, and callers
 * get copies, so what they hold does not change with the list.
 */
#include "fault_desk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ascii_text.h"

namespace sandbox {
namespace {

// GatewayOperation returns these same six names. Targets are compared as exact text, so a name
// left out here could neither be armed for a gateway fault nor be reached by a "*" one.
const std::vector<std::string>& GatewayTargets() {
  static const std::vector<std::string> names{"Login",           "GetUserOTPType", "SendOTP",
                                              "CheckOTP",        "CheckCertStatus", "OpenCert"};
  return names;
}

const std::vector<std::string>& ComponentTargets() {
  static const std::vector<std::string> names{"selectSignerEx", "signPkcs1", "signPkcs7",
                                              "CorvaneQueryState", "CorvaneInvoke"};
  return names;
}

bool Among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The error text in Arm spells out 120, so a new limit has to be changed there as well.
constexpr double kLongestWait = 120;  // delay, trickle and refused: seconds at most
// Upper bound for count, low enough that Arm can narrow the JSON number to int without loss.
constexpr int kMostRequests = 1000;

}  // namespace

const std::vector<FaultKind>& FaultKinds() {
  // Columns follow FaultKind: name, family, default target, default code, default message,
  // dashboard line. The family decides in TargetFits which requests can be hit; a new family needs
  // its own branch there, or it is handled like a transport fault.
  static const std::vector<FaultKind> kinds{
      {"wrong-password", "gateway", "Login", "001", "customer ID or password is wrong",
       "login refused as a wrong password"},
      {"must-change-password", "gateway", "Login", "002",
       "the password must be changed before this ID can log in", "login answers 002"},
      {"otp-expired", "gateway", "CheckOTP", "005", "the OTP code has expired: send a new one",
       "the OTP check finds the code expired"},
      {"otp-reused", "gateway", "CheckOTP", "005", "the OTP code was used already",
       "the OTP check finds the code used"},
      {"not-registered", "gateway", "SendOTP", "006", "this contact is not registered for the customer",
       "the OTP send finds the contact not registered"},
      {"gateway-refusal", "gateway", "*", "099", "refused by the sandbox",
       "any gateway request refused with the code and message given"},
      {"situation", "situation", "CheckCertStatus", "", "",
       "the certificate status answers the situation given (GN GY GS GR GE NN ...)"},
      {"query-refusal", "query", "GetIdentifyNo", "104", "the query service is not available now",
       "the identify-number request refused with the code and message given"},
      {"query-missing", "query", "GetIdentifyNo", "", "",
       "the identify-number answer lacks a member (Code, Msg, CorvaneURL or a key of Msg)"},
      {"refused", "transport", "*", "", "",
       "the service port refuses connections for the seconds given (everyone)"},
      {"reset", "transport", "*", "", "", "the connection closes in the middle of the answer"},
      {"delay", "transport", "*", "", "", "the answer comes after the seconds given"},
      {"trickle", "transport", "*", "", "", "the answer trickles in over the seconds given"},
      {"status-500", "transport", "*", "", "", "status 500 with a body"},
      {"bad-json", "transport", "*", "", "", "status 200 with a body that does not parse"},
      {"component-error", "component", "*", "T99", "failed by the sandbox",
       "the development component's next call fails with the errCode given"},
      {"component-advice", "component", "CorvaneQueryState", "", "",
       "the development component advises the action given (Renew: CorvaneQueryState 2)"},
  };
  return kinds;
}

// The pointer leads into the static table, which is not changed once built, so callers may keep it
// without copying the row.
const FaultKind* FindFaultKind(const std::string& name) {
  for (const auto& kind : FaultKinds()) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

bool TargetFits(const FaultKind& kind, const std::string& target) {
  std::string family = kind.family;
  if (family == "gateway") return Among(GatewayTargets(), target);
  if (family == "situation") return target == "CheckCertStatus";
  if (family == "query") return target == "GetIdentifyNo";
  if (family == "component") return Among(ComponentTargets(), target);
  // Transport kinds end up here, since no branch above names their family. "*" is in none of these
  // lists, so Arm and Take test for it themselves.
  return Among(GatewayTargets(), target) || target == "GetIdentifyNo" || target == "Corvane";
}

std::optional<Fault> FaultDesk::Arm(const nlohmann::ordered_json& request, std::string& problem) {
  if (!request.is_object()) {
    problem = "a fault is a JSON object";
    return std::nullopt;
  }
  // Reads a member as text. Missing or null gives the fallback, and a number is taken as its JSON
  // form, so 104 and "104" mean the same code; a boolean, array or object gives nullopt, which the
  // caller reports as an error.
  auto text = [&request](const char* name, const char* fallback) -> std::optional<std::string> {
    auto it = request.find(name);
    if (it == request.end() || it->is_null()) return std::string(fallback);
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::nullopt;
  };
  auto kindName = text("kind", "");
  // A kind of the wrong JSON type has no text to look up and is reported as an unknown kind with
  // an empty name.
  const FaultKind* kind = kindName ? FindFaultKind(*kindName) : nullptr;
  if (!kind) {
    problem = "unknown fault kind \"" + kindName.value_or("") + "\"";
    return std::nullopt;
  }
  Fault fault;
  fault.kind = kind->name;
  auto customer = text("customer", "");
  auto target = text("target", kind->target);
  auto code = text("code", kind->code);
  auto message = text("message", kind->message);
  auto value = text("value", "");
  if (!customer || !target || !code || !message || !value) {
    problem = "customer, target, code, message and value are texts";
    return std::nullopt;
  }
  // Stored trimmed and in upper case because Take upper-cases the request's customer before
  // comparing; " ab12 " is kept as "AB12".
  fault.customer = UpperAscii(TrimBlanks(*customer));
  // An empty target counts as not given. An empty code does not: it replaces the default and is
  // refused below for the kinds that need one.
  fault.target = target->empty() ? std::string(kind->target) : *target;
  fault.code = *code;
  fault.message = *message;
  fault.value = *value;
  if (fault.target != "*" && !TargetFits(*kind, fault.target)) {
    problem = "a " + fault.kind + " fault cannot hit " + fault.target;
    return std::nullopt;
  }
  std::string family = kind->family;
  if ((family == "gateway" || fault.kind == "query-refusal" || fault.kind == "component-error") &&
      fault.code.empty()) {
    problem = "a " + fault.kind + " fault needs a code";
    return std::nullopt;
  }
  if (fault.kind == "situation" && fault.value.empty()) {
    problem = "a situation fault needs a value, for example GS";
    return std::nullopt;
  }
  if (fault.kind == "query-missing" && fault.value.empty()) fault.value = "CorvaneURL";
  if (fault.kind == "component-advice" && fault.value.empty()) fault.value = "Renew";

  auto count = request.find("count");
  if (count != request.end() && !count->is_null()) {
    // Only JSON integers pass, so 2.0 is refused. An unsigned value too large for long long turns
    // negative in the conversion and fails the lower bound. Without a count the fault keeps its
    // default of one request.
    if (!count->is_number_integer() || count->get<long long>() < 1 || count->get<long long>() > kMostRequests) {
      problem = "count is a whole number from 1 to " + std::to_string(kMostRequests);
      return std::nullopt;
    }
    fault.remaining = static_cast<int>(count->get<long long>());
  }
  bool timed = fault.kind == "delay" || fault.kind == "trickle" || fault.kind == "refused";
  // Defaults for the timed kinds: refused 5, delay 2, trickle 3. Other kinds stay at 0, which
  // FaultJson takes as nothing to show.
  fault.seconds = fault.kind == "refused" ? 5 : fault.kind == "delay" ? 2 : fault.kind == "trickle" ? 3 : 0;
  auto seconds = request.find("seconds");
  if (seconds != request.end() && !seconds->is_null()) {
    // The kind is tested first, so giving seconds to an untimed kind is an error even when the
    // value is 0.
    if (!timed || !seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
        seconds->get<double>() < 0 || seconds->get<double>() > kLongestWait) {
      problem = timed ? "seconds is a number from 0 to 120" : "only delay, trickle and refused take seconds";
      return std::nullopt;
    }
    fault.seconds = seconds->get<double>();
  }
  if (fault.kind == "refused") {
    if (!fault.customer.empty()) {
      problem = "a refused connection cannot tell customers apart: it is for everyone";
      return std::nullopt;
    }
    // The time runs from arming, not from the first refused connection. 2.5 seconds become 2500
    // ms, and fractions of a millisecond are cut off. The steady clock keeps the end point right
    // when the system time is changed.
    fault.until = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(fault.seconds * 1000));
  }

  std::lock_guard<std::mutex> lock(mutex_);
  // Numbered only after all checks, so a rejected request uses up no id. Clear leaves the counter
  // alone, so a number in the log is not given to a later fault.
  fault.id = nextId_++;
  armed_.push_back(fault);
  return fault;
}

bool FaultDesk::Clear(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1, which leaves 0 free to mean all. The result then tells whether there was
  // anything to remove.
  if (id == 0) {
    bool any = !armed_.empty();
    armed_.clear();
    return any;
  }
  auto it = std::find_if(armed_.begin(), armed_.end(), [id](const Fault& f) { return f.id == id; });
  if (it == armed_.end()) return false;
  armed_.erase(it);
  return true;
}

std::optional<Fault> FaultDesk::Take(const std::string& target, const std::string& customer) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->kind == "refused") continue;
    const FaultKind* kind = FindFaultKind(it->kind);
    // A "*" target still obeys the family: a gateway-refusal on "*" fits SendOTP but not
    // signPkcs1. The lookup finds a row because Arm stores only names from the table.
    bool fits = it->target == "*" ? TargetFits(*kind, target) : it->target == target;
    if (!fits || (!it->customer.empty() && it->customer != UpperAscii(customer))) continue;
    // Copied before the erase below, which destroys the element.
    Fault taken = *it;
    // The copy carries the count after this request: a fault armed with count 3 is handed out with
    // 2, 1 and 0 remaining, and the last one removes it from the list.
    taken.remaining = --it->remaining;
    if (it->remaining <= 0) armed_.erase(it);
    return taken;
  }
  return std::nullopt;
}

std::optional<Fault> FaultDesk::Refusing() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->kind != "refused") continue;
    // Nothing removes a refusal when its time ends; that happens on a call here, so Armed can
    // still list one that is over.
    if (it->until <= now) {
      armed_.erase(it);
      return std::nullopt;
    }
    return *it;
  }
  return std::nullopt;
}

std::vector<Fault> FaultDesk::Armed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_;
}

nlohmann::ordered_json FaultJson(const Fault& fault) {
  nlohmann::ordered_json json{{"id", fault.id},
                              {"kind", fault.kind},
                              {"customer", fault.customer},
                              {"target", fault.target},
                              {"remaining", fault.remaining}};
  // Empty texts and zero seconds are left out, while the five members above are present for each
  // fault.
  if (!fault.code.empty()) json["code"] = fault.code;
  if (!fault.message.empty()) json["message"] = fault.message;
  if (!fault.value.empty()) json["value"] = fault.value;
  if (fault.seconds > 0) json["seconds"] = fault.seconds;
  return json;
}

std::string SecondsText(double seconds) {
  // %g drops trailing zeros, so 120 gives "120 s".
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string FaultLabel(const Fault& fault) {
  return "fault #" + std::to_string(fault.id) + " " + fault.kind + " (" +
         (fault.customer.empty() ? std::string("everyone") : fault.customer) + ", " + fault.target + ")";
}

}  // namespace sandbox
