/*
 * Drives one customer through repeated rounds of the library's flow and holds each outcome against
 * a promised result and error text. Round goes from login through contacts, OTP and certificate to
 * signing, because later steps use what earlier ones left in the handle. Calls that can meet a
 * fault go through Call, which may arm one, makes the call and judges it; Step then repeats a
 * failed call without a fault until the ordinary outcome returns. RefusedWindows, shared between
 * sessions and guarded by a mutex, tells Call which failures a closed port or an ended connection
 * explains. The members holding_ and noticeDue_ carry the certificate's state from one round to
 * the next.
 */
#include "soak_session.h"

#include <thread>

#include "outbox.h"
#include "signature_check.h"
#include "soak_orders.h"

namespace soak {
namespace {

const std::string kNoData = " No Result Data";
// Text999("Login", "JSON data error") gives "errCode:999;errMsg:Login JSON data error". Call
// mostly compares whole texts, so the punctuation and the single space matter.
std::string Text999(const std::string& word, const std::string& message) {
  return "errCode:999;errMsg:" + word + " " + message;
}
std::string Refusal(const std::string& code, const std::string& word, const std::string& message) {
  return "errCode:" + code + ";errMsg:" + word + " " + message;
}
// Adds the quotes without escaping anything, so a text meant for a fault's JSON members must hold
// no quote or reverse solidus of its own.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The network faults every request over the network can meet, aimed at `target`; the word of
// the texts is `word`. A gateway service also answers with its own refusal.
std::vector<FaultCase> NetworkFaults(const std::string& target, const std::string& word, const Expected& ordinary,
                                     bool gateway) {
  const std::string aim = ",\"target\":" + Quoted(target);
  // Each case holds a label, the JSON members for Arm and the promised outcome. The final true on
  // delay and trickle makes Call expect the ordinary outcome, since a slow answer must not change
  // the result. Call also recognises "reset " and "trickle " at the start of a label, so renaming
  // those labels changes how later failures are judged.
  std::vector<FaultCase> menu = {
      {"status-500 " + target, "\"kind\":\"status-500\"" + aim, {-1, Text999(word, "No Result Data")}},
      {"bad-json " + target, "\"kind\":\"bad-json\"" + aim, {-1, Text999(word, "JSON data error")}},
      {"reset " + target, "\"kind\":\"reset\"" + aim, {-1, Text999(word, "JSON data error")}},
      {"delay " + target, "\"kind\":\"delay\",\"seconds\":1" + aim, ordinary, true},
      {"trickle " + target, "\"kind\":\"trickle\",\"seconds\":1" + aim, ordinary, true},
  };
  if (gateway)
    menu.push_back({"gateway-refusal " + target,
                    "\"kind\":\"gateway-refusal\",\"code\":\"030\",\"message\":\"closed for maintenance\"" + aim,
                    {-1, Refusal("030", word, "closed for maintenance")}});
  return menu;
}

// The menu is taken by value, so the caller's list stays as it was. Call picks evenly from the
// joined list, so each added case makes the others rarer.
std::vector<FaultCase> With(std::vector<FaultCase> menu, const std::vector<FaultCase>& more) {
  menu.insert(menu.end(), more.begin(), more.end());
  return menu;
}

// The entry aims the fault and the word appears in the error text. They are separate because they
// can differ, as with selectSignerEx and SelectSignerEx.
FaultCase ComponentError(const std::string& entry, const std::string& word, const std::string& code,
                         const std::string& message) {
  return {"component-error " + entry,
          "\"kind\":\"component-error\",\"target\":" + Quoted(entry) + ",\"code\":" + Quoted(code) +
              ",\"message\":" + Quoted(message),
          {-1, Refusal(code, word, message)}};
}

// Empty means unchanged. The leading space lets several results be joined and appended to a
// report, and the joined text is empty only if nothing changed.
std::string Changed(const char* what, const std::string& before, const std::string& now) {
  return before == now ? std::string() : std::string(" ") + what + " changed from " + Quoted(before) + " to " + Quoted(now);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// The period counts for Overlaps at once, but its kept connections can be taken only by calls that
// start at or after its end.
void RefusedWindows::Add(Clock::time_point from, Clock::time_point to, int keptConnections) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.push_back({from, to, keptConnections, true});
}

// An ended connection is a moment with an allowance of one failure. It is not marked as a closing,
// so Overlaps passes over it and it excuses no call merely for being near in time.
void RefusedWindows::AddEndedConnection(Clock::time_point at) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.push_back({at, at, 1, false});
}

// Both ends are inclusive, so periods that only touch overlap. The search runs from the newest
// entry back and stops at one that ended over five minutes before the call; that margin tolerates
// entries whose ends are slightly out of order.
bool RefusedWindows::Overlaps(Clock::time_point from, Clock::time_point to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->closing && it->from <= to && from <= it->to) return true;
    if (it->to < from - std::chrono::minutes(5)) break;
  }
  return false;
}

// Success uses up one failure from the newest suitable entry, so call this only when the failure
// really needs explaining. Entries still running at the call's start are skipped, and those over a
// minute old end the search. With four sessions a closing is added with 2 * 4 + 4 = 12
// connections, so it can explain at most twelve such failures across all sessions.
bool RefusedWindows::TakeKeptConnection(Clock::time_point from) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->to > from) continue;
    if (from - it->to > std::chrono::minutes(1)) break;
    if (it->keptConnections > 0) {
      --it->keptConnections;
      return true;
    }
  }
  return false;
}

SoakSession::SoakSession(const Shared& shared, BrisoltHandle handle, std::string customer, unsigned seed)
    : shared_(shared),
      api_(shared.api),
      h_(handle),
      customer_(std::move(customer)),
      random_(seed),
      caFile_(shared.options.sandboxData + "/ca/ca.pem"),
      outbox_(shared.options.sandboxData + "/outbox.txt") {}

// The draw runs from 0 up to but not including 1, so a rate of 0 gives false and a rate of 1 gives
// true.
bool SoakSession::Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

void SoakSession::Report(const std::string& line) { shared_.tally.Failure(customer_ + " " + line); }

// Judges in a fixed order: the exact promise, then the excuses of a closed port or an ended
// connection, then whether the fault was really met, and last whether a failed call kept the
// earlier state. The later checks can turn a documented outcome back into an undocumented one.
// networkWords names the requests the call may make; an empty list allows no failure to be blamed
// on the network.
SoakSession::Outcome SoakSession::Call(const char* function, const std::vector<FaultCase>& menu,
                                       const Expected& ordinary, const Action& action, const KeptCheck& kept,
                                       const std::vector<std::string>& networkWords) {
  const FaultCase* fault = nullptr;
  int id = 0;
  std::string problem;
  if (!menu.empty() && Chance(shared_.options.faultRate)) {
    fault = &menu[std::uniform_int_distribution<std::size_t>(0, menu.size() - 1)(random_)];
    // The customer is added to the members so that the fault is armed for this session and not for
    // a call of another thread. If arming fails, the call is still made and held to its ordinary
    // outcome.
    id = shared_.control.Arm(fault->members + ",\"customer\":" + Quoted(customer_), problem);
    if (id == 0) {
      Report(std::string(function) + ": " + problem);
      fault = nullptr;
    }
  }
  // The clock is read right around the action, so arming and clearing do not count towards its
  // duration. The error text is copied before the handle is used again, as the checks below call
  // the library too.
  const Clock::time_point from = Clock::now();
  const int result = action();
  const Clock::time_point to = Clock::now();
  const std::string text = api_.GetErrorMsg(h_);
  // The closed port may have come between the call and its fault: allow a moment on each side.
  const bool nearRefusal = shared_.refused.Overlaps(from - std::chrono::milliseconds(500), to + std::chrono::milliseconds(500));
  bool untaken = false;
  if (id != 0) {
    // Clearing does two jobs: it tells whether the call left its fault unused, and it keeps a
    // leftover fault from striking the session's next call.
    untaken = shared_.control.ClearStillArmed(id, problem);
    if (!problem.empty()) Report(std::string(function) + ": " + problem);
  }

  const Expected& promised = fault && !fault->ownOutcome ? fault->expected : ordinary;
  std::string label = fault ? fault->label : "none";
  bool documented = result == promised.result && text == promised.text;
  std::string why;
  if (!documented && nearRefusal && result == -1) {
    // The port closed before the call connected, or under an answer in flight (which keeps the
    // part that had arrived).
    for (const std::string& word : networkWords) {
      // A word that is a whole error text's beginning stands for a component's refusal: the
      // component too met the closed port.
      bool refusal = word.rfind("errCode:", 0) == 0 && text.rfind(word, 0) == 0;
      // For the word "Login" the text must equal one of the two 999 texts exactly. A word that
      // starts with "errCode:" need only match the beginning, so the component's text may go on
      // after it.
      if (refusal || text == Text999(word, "No Result Data") || text == Text999(word, "JSON data error")) {
        documented = true;
        label = "refused (everyone)";
      }
    }
  }
  // A connection ended by a closing or by a fault fails once when it is taken up again, before
  // its request reaches the sandbox: neither does the fault armed for it.
  bool keptAcross = false;
  if (!documented && result == -1) {
    for (const std::string& word : networkWords) {
      // The text is tested before TakeKeptConnection so that an unrelated failure does not use up
      // the shared allowance, and keptAcross limits one call to one connection.
      if (text == Text999(word, "No Result Data") && !keptAcross && shared_.refused.TakeKeptConnection(from)) {
        documented = keptAcross = true;
        label = "ended connection taken up again";
      }
    }
  }
  // Recorded only after this call has been judged, so the call cannot excuse itself with it. A
  // fault that was not taken ended no connection and adds nothing.
  if (fault && !untaken && (fault->label.rfind("reset ", 0) == 0 || fault->label.rfind("trickle ", 0) == 0))
    shared_.refused.AddEndedConnection(to);
  // The component asks the sandbox for its faults over the service port: while that is closed
  // it meets none, and the call its ordinary outcome.
  if (!documented && nearRefusal && untaken && result == ordinary.result && text == ordinary.text) {
    documented = true;
    label = "refused (everyone)";
  }
  // This catches faults such as delay, whose promise is the ordinary outcome: without it, a call
  // that never met its delay would count as a passed delay case.
  if (documented && untaken && !nearRefusal && !keptAcross) {
    documented = false;
    why = " (the fault armed for it was not taken)";
  }
  // Only a result other than the ordinary one must leave the earlier state alone; a successful
  // call may replace it.
  if (documented && kept && result != ordinary.result) {
    why = kept();
    documented = why.empty();
  }
  // The label may have been replaced above, so an excused failure is counted under its real cause
  // and not under the fault that was armed. The report below still names the armed fault.
  shared_.tally.Call(function, label, documented);
  if (!documented) {
    char timing[48];
    std::snprintf(timing, sizeof timing, " after %.2f s", Seconds(to - from));
    Report(std::string(function) + " with fault " + (fault ? "[" + fault->label + "]" : std::string("[none]")) +
           ": " + std::to_string(result) + " " + Quoted(text) + timing + "; the documents promise " +
           std::to_string(promised.result) + " " + Quoted(promised.text) + why);
  }
  return {result, text, documented};
}

// Returns true only once the ordinary outcome has been seen, so callers can rely on the state it
// leaves. A Login that meets status-500 gives a documented -1 and is called again with an empty
// menu, which must give 0 and an empty text. The action can therefore run up to five times and
// must bear repeating. An undocumented outcome ends the step at once, already reported by Call.
bool SoakSession::Step(const char* function, const std::vector<FaultCase>& menu, const Expected& ordinary,
                       const Action& action, const KeptCheck& kept, const std::vector<std::string>& networkWords) {
  Outcome first = Call(function, menu, ordinary, action, kept, networkWords);
  if (!first.documented) return false;
  if (first.result == ordinary.result && first.text == ordinary.text) return true;
  // With a second's sleep between tries, the fourth starts at least three seconds after the first,
  // longer than the 1.5 seconds for which the port is closed.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Outcome again = Call(function, {}, ordinary, action, kept, networkWords);
    if (!again.documented) return false;
    if (again.result == ordinary.result && again.text == ordinary.text) return true;
    // Only a closed port explains a failure without a fault: wait for it to open.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  Report(std::string(function) + ": no ordinary outcome after a closed port");
  return false;
}

// The stop flag is read between calls and never interrupts one. A failed round is not counted, and
// the next begins again at Login.
void SoakSession::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    if (Round(stop)) shared_.tally.Round();
    else std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the failure is reported
  }
}

// False means that a failure has been reported. True also covers a round cut short by the stop
// flag, so Run counts that one as well.
bool SoakSession::Round(const std::atomic<bool>& stop) {
  // Login: a refused login keeps the session of the earlier one.
  const std::string password = shared_.options.password;
  std::string session = api_.GetSession(h_);
  // The copy taken before Login is what a refused login must leave in place. This also covers
  // result 2, the demand to change the password, because Call runs the check for anything but the
  // ordinary result.
  auto sessionKept = [&] { return Changed("the session", session, api_.GetSession(h_)); };
  const Expected loggedIn{0, ""};
  std::vector<FaultCase> loginFaults = With(NetworkFaults("Login", "Login", loggedIn, true), {
      {"wrong-password Login", "\"kind\":\"wrong-password\"",
       {-1, Refusal("001", "Login", "customer ID or password is wrong")}},
      {"must-change-password Login", "\"kind\":\"must-change-password\"",
       {2, Refusal("002", "Login", "the password must be changed before this ID can log in")}},
  });
  if (!Step("Login", loginFaults, loggedIn, [&] { return api_.Login(h_, password.c_str()); }, sessionKept, {"Login"}))
    return false;
  if (std::string(api_.GetSession(h_)).empty()) {
    Report("Login: 0 with an empty session identifier");
    return false;
  }
  // Leaving between steps lets the thread be joined without finishing the whole round.
  if (stop.load()) return true;

  // Contacts: a failed lookup keeps the earlier ones.
  std::string phone = api_.GetUserPhone(h_), email = api_.GetUserEmail(h_);
  auto contactsKept = [&] {
    return Changed("the mobile number", phone, api_.GetUserPhone(h_)) +
           Changed("the e-mail address", email, api_.GetUserEmail(h_));
  };
  // Success is 2 here, not 0: both contacts were found, which is why neither may be empty
  // afterwards.
  const Expected both{2, ""};
  if (!Step("GetUserOTPType", NetworkFaults("GetUserOTPType", "GetUserOTPType", both, true), both,
            [&] { return api_.GetUserOTPType(h_); }, contactsKept, {"GetUserOTPType"}))
    return false;
  phone = api_.GetUserPhone(h_);
  email = api_.GetUserEmail(h_);
  if (phone.empty() || email.empty()) {
    Report("GetUserOTPType: 2 but the mobile number " + Quoted(phone) + " or e-mail address " + Quoted(email) + " is empty");
    return false;
  }

  if (!Confirm()) return false;
  if (stop.load()) return true;
  if (!Certificate(stop)) return false;
  if (stop.load()) return true;
  if (!SignOrders()) return false;

  // The verification address needs no network and leaves the error text as it was.
  std::string before = api_.GetErrorMsg(h_);
  std::string address = api_.GetMIDwebURL(h_);
  const std::string start = "https://localhost:";
  // The port may vary, so only the text before it and the path after it are compared. The value
  // behind HashKey is not checked.
  if (address.rfind(start, 0) != 0 || address.find("/Password/VerifyMID.aspx?IDNO=" + customer_ + "&HashKey=") == std::string::npos) {
    Report("GetMIDwebURL: " + Quoted(address));
    return false;
  }
  if (before != api_.GetErrorMsg(h_)) Report("GetMIDwebURL changed the error text");

  if (Chance(shared_.options.deleteRate)) {
    if (!Invoke("DeleteCert")) return false;
    // Cleared only after the deletion succeeded. The next round then expects state 1 and applies
    // for a new certificate.
    holding_ = false;
  }
  return true;
}

// An OTP code sent by SMS or e-mail, read from the sandbox's outbox and confirmed.
bool SoakSession::Confirm() {
  const Expected ok{0, ""};
  bool bySms = Chance(0.5);
  std::string contact = bySms ? api_.GetUserPhone(h_) : api_.GetUserEmail(h_);
  auto send = [&] { return api_.SendOTP(h_, bySms ? 1 : 2, contact.c_str()); };
  std::vector<FaultCase> sendFaults = With(NetworkFaults("SendOTP", "SendOTP", ok, true), {
      {"not-registered SendOTP", "\"kind\":\"not-registered\"",
       {-1, Refusal("006", "SendOTP", "this contact is not registered for the customer")}},
  });
  if (!Step("SendOTP", sendFaults, ok, send, nullptr, {"SendOTP"})) return false;
  // The outbox is shared by the sessions, so the code is looked up by customer.
  auto code = demo::NewestCode(outbox_, customer_);
  if (!code) {
    Report("SendOTP: 0 but no code in " + outbox_);
    return false;
  }
  std::string typed = *code;
  // Captures typed by reference, so the new code assigned further down is the one sent by the
  // later call.
  auto check = [&] { return api_.CheckOTP(h_, typed.c_str()); };
  std::vector<FaultCase> checkFaults = With(NetworkFaults("CheckOTP", "CheckOTP", ok, true), {
      {"otp-expired CheckOTP", "\"kind\":\"otp-expired\"",
       {-1, Refusal("005", "CheckOTP", "the OTP code has expired: send a new one")}},
      {"otp-reused CheckOTP", "\"kind\":\"otp-reused\"", {-1, Refusal("005", "CheckOTP", "the OTP code was used already")}},
  });
  // Call and not Step, because a repeat would send the same code, which may no longer be valid.
  Outcome checked = Call("CheckOTP", checkFaults, ok, check, nullptr, {"CheckOTP"});
  if (!checked.documented) return false;
  if (checked.result == 0) return true;
  // The gateway may have used the code up before the answer was lost: a new one.
  if (!Step("SendOTP", {}, ok, send, nullptr, {"SendOTP"})) return false;
  code = demo::NewestCode(outbox_, customer_);
  typed = code.value_or("");
  return Step("CheckOTP", {}, ok, check, nullptr, {"CheckOTP"});
}

// Runs one certificate operation, such as ApplyCert. The library first requests GetIdentifyNo and
// then turns to the component, so a failure can carry either word though the function called is
// CorvaneInvoke. The gateway's general refusal is left out of the menu, and query-refusal stands
// in its place.
bool SoakSession::Invoke(const char* operation) {
  const Expected done{0, ""};
  const std::string page = "the Corvane page";
  std::vector<FaultCase> faults = With(NetworkFaults("GetIdentifyNo", "GetIdentifyNo", done, false), {
      {"query-refusal GetIdentifyNo", "\"kind\":\"query-refusal\"",
       {-1, Refusal("104", "GetIdentifyNo", "the query service is not available now")}},
      {"query-missing GetIdentifyNo", "\"kind\":\"query-missing\",\"value\":\"VerifyNo\"",
       {-1, Text999("GetIdentifyNo", "No VerifyNo")}},
      ComponentError("CorvaneInvoke", "CorvaneInvoke", "T03", "the Corvane page was not reached"),
      {"status-500 Corvane", "\"kind\":\"status-500\",\"target\":\"Corvane\"",
       {-1, Refusal("T03", "CorvaneInvoke", "the Corvane page answered with status 500")}},
  });
  std::string operationText = operation;
  // The first word stands for the failed request, matched as a whole text. The second is the
  // beginning of the component's own refusal when it could not reach its page.
  return Step("CorvaneInvoke", faults, done, [&] { return api_.CorvaneInvoke(h_, operationText.c_str()); }, nullptr,
              {"GetIdentifyNo", "errCode:T03;errMsg:CorvaneInvoke " + page + " was not reached"});
}

// The certificate's state, an application or renewal when asked, the selection and the notice.
bool SoakSession::Certificate(const std::atomic<bool>& stop) {
  auto state = [&] { return api_.CorvaneQueryState(h_); };
  // Taken from holding_ as it is now. After an application or renewal this value is out of date,
  // so the later query states its own expectation of 0.
  Expected ordinary{holding_ ? 0 : 1, ""};
  // The state query's reply is read for its advice alone: a refusal of the component there
  // reads as a reply without one.
  std::vector<FaultCase> stateFaults = {
      {"component-error CorvaneQueryState",
       "\"kind\":\"component-error\",\"target\":\"CorvaneQueryState\",\"code\":\"T31\",\"message\":\"the reader is busy\"",
       {-1, Text999("CorvaneQueryState", "suggestAction not found")}}};
  // Faults on the status request are offered only while a certificate is held. One armed for a
  // request that is not made would stay untaken, and Call would report it.
  if (holding_) {
    stateFaults = With(With(stateFaults, NetworkFaults("CheckCertStatus", "CheckCertStatus", ordinary, true)), {
        {"situation GS", "\"kind\":\"situation\",\"value\":\"GS\"", {4, ""}},
        {"situation GR", "\"kind\":\"situation\",\"value\":\"GR\"", {3, ""}},
        {"situation NN", "\"kind\":\"situation\",\"value\":\"NN\"", {3, ""}},
        {"component-advice Renew", "\"kind\":\"component-advice\",\"value\":\"Renew\"", {2, ""}},
        ComponentError("selectSignerEx", "SelectSignerEx", "T10", "no certificate in the reader"),
    });
  }
  // Call and not Step, because a 2 is advice to act on, and repeating the query without the fault
  // would lose it.
  Outcome asked = Call("CorvaneQueryState", stateFaults, ordinary, state, nullptr, {"CheckCertStatus"});
  if (!asked.documented) return false;
  const char* operation = nullptr;
  if (asked.result == 2) {
    operation = "RenewCert";  // the component's advice, followed as a host does
  } else if (asked.result != ordinary.result) {
    // Any other faulted answer, such as 3 or 4, is followed by a query without a fault, which must
    // show the ordinary state again before the round goes on.
    if (!Step("CorvaneQueryState", {}, ordinary, state, nullptr, {"CheckCertStatus"})) return false;
  }
  if (!holding_) operation = "ApplyCert";
  if (operation) {
    if (!Invoke(operation)) return false;
    // Set only after Invoke succeeded, so a failed operation leaves the next round with the old
    // expectation. noticeDue_ opens the OpenCert faults below.
    holding_ = true;
    noticeDue_ = true;
    // The operation must drop the earlier selection, so the serial number stays empty until
    // SelectSignerEx. A leftover one is reported, but the round continues.
    if (std::string(api_.GetSN(h_)).size() != 0) Report("CorvaneInvoke: 0 but GetSN still holds a serial number");
    if (!Step("CorvaneQueryState", {}, {0, ""}, state, nullptr, {"CheckCertStatus"})) return false;
  }
  if (stop.load()) return true;

  // The selection: a refused one keeps the four fields.
  std::string serial = api_.GetSN(h_), name = api_.GetCN(h_), from = api_.GetNTB(h_), to = api_.GetNTA(h_);
  auto fieldsKept = [&] {
    return Changed("GetSN", serial, api_.GetSN(h_)) + Changed("GetCN", name, api_.GetCN(h_)) +
           Changed("GetNTB", from, api_.GetNTB(h_)) + Changed("GetNTA", to, api_.GetNTA(h_));
  };
  const Expected selected{0, ""};
  if (!Step("SelectSignerEx", {ComponentError("selectSignerEx", "SelectSignerEx", "T10", "no certificate in the reader")},
            selected, [&] { return api_.SelectSignerEx(h_); }, fieldsKept, {}))
    return false;
  if (std::string(api_.GetSN(h_)).empty() || std::string(api_.GetNTA(h_)).empty()) {
    Report("SelectSignerEx: 0 with an empty serial number or validity");
    return false;
  }

  // The notice: the status request always, the notice itself only for a certificate the gateway
  // has not seen opened.
  std::vector<FaultCase> openFaults = NetworkFaults("CheckCertStatus", "CheckCertStatus", selected, true);
  if (noticeDue_) {
    openFaults.push_back({"gateway-refusal OpenCert",
                          "\"kind\":\"gateway-refusal\",\"target\":\"OpenCert\",\"code\":\"500\",\"message\":\"busy\"",
                          {-1, Refusal("500", "OpenCert", "busy")}});
    openFaults.push_back({"status-500 OpenCert", "\"kind\":\"status-500\",\"target\":\"OpenCert\"",
                          {-1, Text999("OpenCert", "No Result Data")}});
  }
  // OpenCert can make two requests, so a failure under either word may be explained by a closed
  // port.
  bool opened = Step("OpenCert", openFaults, selected, [&] { return api_.OpenCert(h_); }, nullptr,
                     {"CheckCertStatus", "OpenCert"});
  noticeDue_ = false;  // sent now, or unknown after a closed port: no fault is aimed at it again
  return opened;
}

// Signs the order in one form and hands back exactly the bytes the library wrote. The signature is
// set only when true is returned.
bool SoakSession::SignOne(bool pkcs7, const std::string& order, std::string& signature) {
  const char* function = pkcs7 ? "SignPkcs7" : "SignPkcs1";
  auto sign = pkcs7 ? api_.SignPkcs7 : api_.SignPkcs1;
  std::vector<unsigned char> buffer(65536);
  unsigned int length = 0;
  // Builds an action that sets length to the capacity before every call. The library overwrites
  // it, and a refused signature leaves 0, so a repeat by Step would otherwise offer a buffer of no
  // size. The capacity is captured by value because the parameter is gone by the time the action
  // runs.
  auto call = [&](unsigned int capacity) {
    return [&, capacity] {
      length = capacity;
      return sign(h_, order.c_str(), buffer.data(), &length);
    };
  };
  auto lengthZero = [&] { return length == 0 ? std::string() : " *length is " + std::to_string(length) + ", not 0"; };
  // Now and then a buffer too small: 1, length 0, the error text empty.
  if (Chance(0.05)) {
    Outcome small = Call(function, {}, {1, ""}, call(16), lengthZero, {});
    if (!small.documented) return false;
  }
  const Expected signedOk{0, ""};
  if (!Step(function, {ComponentError(pkcs7 ? "signPkcs7" : "signPkcs1", function, "T21", "the card refused to sign")},
            signedOk, call(static_cast<unsigned int>(buffer.size())), lengthZero, {}))
    return false;
  // The signature is binary and may contain zero bytes, so the length decides where it ends.
  signature.assign(reinterpret_cast<const char*>(buffer.data()), length);
  return true;
}

// Signs one to three orders in both forms and stops at the first signature that does not verify.
// The serial number read here is that of the certificate selected in this round, and each PKCS#7
// signature is checked against it.
bool SoakSession::SignOrders() {
  std::string serial = api_.GetSN(h_);
  // Now and then a text that is not well-formed code page 950: refused before the component.
  if (Chance(0.05)) {
    // Malformed texts draw from the same counter as good ones, so no order number repeats within a
    // session.
    std::string bad = MalformedOrderText(random_, customer_, ++orders_);
    bool pkcs7 = Chance(0.5);
    const char* function = pkcs7 ? "SignPkcs7" : "SignPkcs1";
    std::vector<unsigned char> buffer(65536);
    unsigned int length = 0;
    // The refusal is passed as the ordinary outcome, with no faults and no network words, so
    // nothing but this exact result and text is accepted.
    Outcome refused = Call(function, {}, {-1, Text999(function, "Invalid Data")}, [&] {
      length = static_cast<unsigned int>(buffer.size());
      return (pkcs7 ? api_.SignPkcs7 : api_.SignPkcs1)(h_, bad.c_str(), buffer.data(), &length);
    }, nullptr, {});
    if (!refused.documented) return false;
    if (length != 0) Report(std::string(function) + ": Invalid Data with *length " + std::to_string(length));
  }
  int orders = 1 + static_cast<int>(std::uniform_int_distribution<int>(0, 2)(random_));
  for (int i = 0; i < orders; ++i) {
    std::string order = OrderText(random_, customer_, ++orders_);
    std::string pkcs7, pkcs1;
    if (!SignOne(true, order, pkcs7) || !SignOne(false, order, pkcs1)) return false;
    // Both forms checked with OpenSSL over the very bytes given to the library.
    demo::Pkcs7Check checked = demo::CheckPkcs7(pkcs7, order, caFile_, serial);
    shared_.tally.Signature(true, checked.valid);
    if (!checked.valid) {
      Report("SignPkcs7: the signature does not verify: " + checked.problem);
      return false;
    }
    // A PKCS#1 signature carries no certificate, so it is checked with the signer found in the
    // PKCS#7 form. That form must therefore be verified first, and checked must stay alive while
    // its signer is in use.
    std::string problem = demo::CheckPkcs1(pkcs1, order, checked.signer.get());
    shared_.tally.Signature(false, problem.empty());
    if (!problem.empty()) {
      Report("SignPkcs1: " + problem);
      return false;
    }
  }
  return true;
}

}  // namespace soak
