/*
 * Runs one library session through a fixed series of sandbox faults and compares each call's
 * result and error text with literals. RunFaultWalk loads the library, opens one handle and wraps
 * the library calls in lambdas. FaultWalk::Row clears old faults, arms the new one over the
 * control interface, times the call and counts a mismatch. The rows share the handle, so their
 * order matters: the delayed login opens the session, the contacts read next choose the OTP
 * channel, and the accepted OTP serves the certificate rows. Values read between rows are the
 * baselines for what a failed call must leave unchanged.
 */
#include "fault_walk.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>

#include "ascii_text.h"
#include "brisolt_api.h"
#include "library_loader.h"
#include "outbox.h"
#include "page_fetch.h"

namespace demo {
namespace {

// Both members must match exactly. An empty text demands that the call leave no error text, so a
// plain success is {0, ""}.
struct Expected {
  int result;
  std::string text;  // GetErrorMsg afterwards, exactly
};

// Holds references to the options and the function table, so both must outlive it. The handle is
// borrowed: it is created by RunFaultWalk and passed in.
class FaultWalk {
 public:
  FaultWalk(const DemoOptions& options, BrisoltApi& api, BrisoltHandle h)
      : options_(options), api_(api), h_(h) {
    // Both files are read once, here. An unreadable file gives an empty string, which Ready()
    // turns into a message.
    control_ = FirstLine(options.sandboxData + "/control-address");
    token_ = FirstLine(options.sandboxData + "/control-token");
    // The upper-case ID goes into the fault bodies, and the outbox lookup below folds it the same
    // way. The library itself gets the ID as it was typed.
    customer_ = sandbox::UpperAscii(options.customer);
  }

  // Call this before the first Row: without an address, Row would post to a bare path. It checks
  // only that both files gave text and does not contact the sandbox.
  bool Ready(std::string& problem) const {
    if (control_.empty() || token_.empty()) {
      problem = "no control address or token in " + options_.sandboxData + " (is the sandbox running there?)";
      return false;
    }
    return true;
  }

  // One row: arms `fault` (JSON members without the braces; the customer is added unless the
  // fault is for everyone), runs `call`, compares with `expected`, and `kept` (when given) says
  // what must have stayed in the session.
  void Row(const std::string& label, const std::string& fault, const char* callName,
           const std::function<int()>& call, const Expected& expected,
           const std::function<std::string()>& kept = nullptr) {
    // Faults are cleared before a row, not after it, so a fault left by the previous row cannot
    // meet this call. A row with an empty `fault` is therefore an undisturbed call.
    Post("/control/faults/clear", "{}");
    if (!fault.empty()) {
      // The search includes the JSON quotes, so a message such as "the card refused to sign" does
      // not count as the kind "refused". For customer A123456789, "kind":"reset" becomes
      // {"kind":"reset","customer":"A123456789"}.
      bool everyone = fault.find("\"refused\"") != std::string::npos;
      std::string body = "{" + fault + (everyone ? "" : ",\"customer\":\"" + customer_ + "\"") + "}";
      ControlAnswer armed = Post("/control/faults", body);
      // Without the fault the call would prove nothing, so it is skipped and the row is counted as
      // differing, with 0 shown for result and time.
      if (!armed.reached || armed.status != 200) {
        Print(label, callName, 0, 0, "the sandbox did not arm it: " +
              (armed.reached ? sandbox::TrimBlanks(armed.body) : armed.problem), false);
        return;
      }
    }
    // The steady clock is not moved by changes to the system time. The duration is only printed;
    // it takes no part in the verdict.
    auto start = std::chrono::steady_clock::now();
    int result = call();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The text is copied before kept() runs, because kept() makes library calls of its own and the
    // text wanted is the one `call` left behind.
    std::string text = api_.GetErrorMsg(h_);
    std::string problem = kept ? kept() : std::string();
    // kept() reports by returning text, so an empty string means that nothing changed. The
    // EXPECTED part is added only when the result or text differs, not when kept() alone objects.
    bool ok = result == expected.result && text == expected.text && problem.empty();
    std::string shown = text.empty() ? "(empty)" : text;
    if (result != expected.result || text != expected.text)
      shown += "   EXPECTED " + std::to_string(expected.result) + " \"" + expected.text + "\"";
    if (!problem.empty()) shown += "   " + problem;
    Print(label, callName, result, seconds, shown, ok);
  }

  // The last row leaves its fault armed, so the walk calls this before its final returns.
  void ClearAll() { Post("/control/faults/clear", "{}"); }
  int failures() const { return failures_; }
  int rows() const { return rows_; }

 private:
  ControlAnswer Post(const std::string& path, const std::string& body) {
    return PostToControl(control_ + path, token_, body);
  }

  void Print(const std::string& label, const char* callName, int result, double seconds,
             const std::string& text, bool ok) {
    // Each path through Row prints exactly once, which keeps the two counters right. Rows labelled
    // "(none)" are counted too.
    ++rows_;
    if (!ok) ++failures_;
    std::printf("%-34s %-20s %3d %5.1fs  %s  %s\n", label.c_str(), callName, result, seconds,
                ok ? "ok    " : "DIFFERS", text.c_str());
    std::fflush(stdout);
  }

  const DemoOptions& options_;
  BrisoltApi& api_;
  BrisoltHandle h_;
  std::string control_, token_, customer_;
  int failures_ = 0;
  int rows_ = 0;
};

// Returning an empty string for equal values lets callers join several checks with +: if only the
// phone differs, the sum is "the mobile number changed".
std::string SameText(const char* what, const std::string& before, const std::string& now) {
  return before == now ? std::string() : std::string(what) + " changed";
}

}  // namespace

// Returns 1 when the set-up fails or at least one row differs, and 0 only when all rows match.
int RunFaultWalk(const DemoOptions& options) {
  BrisoltApi api;
  std::string problem;
  std::string library = options.library.empty() ? ProgramDirectory() + "/" + LibraryFileName() : options.library;
  if (!LoadBrisoltApi(library, api, problem)) {
    std::printf("demo: cannot load the library: %s\n", problem.c_str());
    return 1;
  }
  BrisoltHandle h = nullptr;
  // The calls run from left to right and stop at the first nonzero result, so the handle is
  // created only after the library is initialised and its environment set.
  if (api.Brisolt_Initialize(options.source.c_str()) != 0 ||
      api.Brisolt_SetEnvironment(options.environment) != 0 ||
      api.Brisolt_CreateInstance(&h, options.customer.c_str()) != 0) {
    std::printf("demo: the library did not start (is the signing component beside it?)\n");
    return 1;
  }
  FaultWalk walk(options, api, h);
  if (!walk.Ready(problem)) {
    std::printf("demo: %s\n", problem.c_str());
    return 1;
  }
  const char* password = options.password.c_str();
  auto login = [&] { return api.Login(h, password); };
  auto contacts = [&] { return api.GetUserOTPType(h); };
  std::printf("%-34s %-20s %3s %6s  %-7s %s\n", "fault armed", "library call", "ret", "time", "", "GetErrorMsg");

  // The network, met by the first call of all, Login.
  const std::string noData = "errCode:999;errMsg:Login No Result Data";
  // No login has succeeded yet, so the session must still be empty after each of the failed
  // attempts.
  auto notLoggedIn = [&] { return SameText("the session", "", api.GetSession(h)); };
  walk.Row("refused (2 s, everyone)", "\"kind\":\"refused\",\"seconds\":2", "Login", login, {-1, noData}, notLoggedIn);
  walk.ClearAll();
  // A connection that ends inside the answer leaves the bytes read so far: half a JSON text.
  walk.Row("reset in the middle", "\"kind\":\"reset\"", "Login", login,
           {-1, "errCode:999;errMsg:Login JSON data error"}, notLoggedIn);
  // A status 500 must read like a refused connection, "No Result Data"; the JSON error is kept for
  // a body that arrived but cannot be parsed.
  walk.Row("status 500", "\"kind\":\"status-500\"", "Login", login, {-1, noData}, notLoggedIn);
  walk.Row("body that does not parse", "\"kind\":\"bad-json\"", "Login", login,
           {-1, "errCode:999;errMsg:Login JSON data error"}, notLoggedIn);
  // The first login that must succeed: the delay costs only time. The session it opens is the
  // baseline for the later sessionKept checks.
  walk.Row("delay 2 s", "\"kind\":\"delay\",\"seconds\":2", "Login", login, {0, ""});
  std::string session = api.GetSession(h);
  auto sessionKept = [&] { return SameText("the session", session, api.GetSession(h)); };
  // The expected number comes from a direct call made while the arguments are evaluated, before
  // Row arms the trickle. The slow answer must thus give the same contact type as the direct one.
  walk.Row("trickle over 2 s", "\"kind\":\"trickle\",\"seconds\":2", "GetUserOTPType", contacts,
           {api.GetUserOTPType(h), ""}, sessionKept);
  std::string phone = api.GetUserPhone(h), email = api.GetUserEmail(h);
  auto contactsKept = [&] {
    return SameText("the mobile number", phone, api.GetUserPhone(h)) +
           SameText("the e-mail address", email, api.GetUserEmail(h));
  };
  walk.Row("status 500", "\"kind\":\"status-500\"", "GetUserOTPType", contacts,
           {-1, "errCode:999;errMsg:GetUserOTPType No Result Data"}, contactsKept);
  walk.Row("reset in the middle", "\"kind\":\"reset\"", "GetUserOTPType", contacts,
           {-1, "errCode:999;errMsg:GetUserOTPType JSON data error"}, contactsKept);
  // "transport" stops after these eight rows; any other nonempty value goes on to the refusals and
  // certificate rows.
  if (options.faults == "transport") {
    walk.ClearAll();
    std::printf("demo: %d faults walked, %d differ from the documents\n", walk.rows(), walk.failures());
    return walk.failures() ? 1 : 0;
  }

  // Gateway refusals. A refused login keeps the session of the earlier one.
  walk.Row("wrong-password", "\"kind\":\"wrong-password\"", "Login", login,
           {-1, "errCode:001;errMsg:Login customer ID or password is wrong"}, sessionKept);
  // This refusal must return 2 instead of -1, so a host can tell it from a wrong password.
  walk.Row("must-change-password", "\"kind\":\"must-change-password\"", "Login", login,
           {2, "errCode:002;errMsg:Login the password must be changed before this ID can log in"}, sessionKept);
  // The armed code and message must come back around the call's name: 030 and "closed for
  // maintenance" give "errCode:030;errMsg:GetUserOTPType closed for maintenance".
  walk.Row("gateway-refusal 030", "\"kind\":\"gateway-refusal\",\"target\":\"GetUserOTPType\",\"code\":\"030\","
           "\"message\":\"closed for maintenance\"", "GetUserOTPType", contacts,
           {-1, "errCode:030;errMsg:GetUserOTPType closed for maintenance"}, contactsKept);

  // The mobile number is preferred whenever there is one, and the e-mail address is the fallback;
  // options.channel is not consulted here.
  bool bySms = !phone.empty();
  std::string contact = bySms ? phone : email;
  auto sendOtp = [&] { return api.SendOTP(h, bySms ? 1 : 2, contact.c_str()); };
  walk.Row("not-registered", "\"kind\":\"not-registered\"", "SendOTP", sendOtp,
           {-1, "errCode:006;errMsg:SendOTP this contact is not registered for the customer"});
  // This undisturbed call has a code delivered, so the outbox must be read after it.
  walk.Row("(none)", "", "SendOTP", sendOtp, {0, ""});
  std::string code = NewestCode(options.sandboxData + "/outbox.txt", sandbox::UpperAscii(options.customer)).value_or("");
  auto checkOtp = [&] { return api.CheckOTP(h, code.c_str()); };
  // All three CheckOTP rows send the same code. The two refusals come from the armed faults, which
  // must not use the code up, so the third row can still have it accepted.
  walk.Row("otp-expired", "\"kind\":\"otp-expired\"", "CheckOTP", checkOtp,
           {-1, "errCode:005;errMsg:CheckOTP the OTP code has expired: send a new one"});
  walk.Row("otp-reused", "\"kind\":\"otp-reused\"", "CheckOTP", checkOtp,
           {-1, "errCode:005;errMsg:CheckOTP the OTP code was used already"});
  walk.Row("(none)", "", "CheckOTP", checkOtp, {0, ""});

  // The query service and the certification authority. A failed invocation keeps the checked
  // OTP, so the real one after them needs no new code.
  auto state = [&] { return api.CorvaneQueryState(h); };
  // Read while no fault is armed, since the row before it was a "(none)" row.
  int before = api.CorvaneQueryState(h);
  auto apply = [&] { return api.CorvaneInvoke(h, "ApplyCert"); };
  // The three query rows expect GetIdentifyNo in the text although the host called CorvaneInvoke:
  // the error names the inner step that failed.
  walk.Row("query-refusal 104", "\"kind\":\"query-refusal\"", "CorvaneInvoke", apply,
           {-1, "errCode:104;errMsg:GetIdentifyNo the query service is not available now"});
  walk.Row("query-missing VerifyNo", "\"kind\":\"query-missing\",\"value\":\"VerifyNo\"", "CorvaneInvoke", apply,
           {-1, "errCode:999;errMsg:GetIdentifyNo No VerifyNo"});
  walk.Row("query-missing CorvaneURL", "\"kind\":\"query-missing\",\"value\":\"CorvaneURL\"", "CorvaneInvoke", apply,
           {-1, "errCode:999;errMsg:GetIdentifyNo No CorvaneURL"});
  walk.Row("component-error T03", "\"kind\":\"component-error\",\"target\":\"CorvaneInvoke\",\"code\":\"T03\","
           "\"message\":\"the Corvane page was not reached\"", "CorvaneInvoke", apply,
           {-1, "errCode:T03;errMsg:CorvaneInvoke the Corvane page was not reached"});
  // The page's failure must surface as T03, the code of the row above, with the status in the
  // message, and not as the 999 that a gateway status 500 gives.
  walk.Row("status 500 (Corvane page)", "\"kind\":\"status-500\",\"target\":\"Corvane\"", "CorvaneInvoke", apply,
           {-1, "errCode:T03;errMsg:CorvaneInvoke the Corvane page answered with status 500"});
  // A certificate is really applied for only when the state was 1. The full walk then has 33 rows,
  // otherwise 32.
  if (before == 1) walk.Row("(none)", "", "CorvaneInvoke", apply, {0, ""});

  // Certificate situations: the component's advice with the gateway's situation.
  walk.Row("situation GS", "\"kind\":\"situation\",\"value\":\"GS\"", "CorvaneQueryState", state, {4, ""});
  walk.Row("situation GR", "\"kind\":\"situation\",\"value\":\"GR\"", "CorvaneQueryState", state, {3, ""});
  walk.Row("situation NN", "\"kind\":\"situation\",\"value\":\"NN\"", "CorvaneQueryState", state, {3, ""});
  walk.Row("component-advice Renew", "\"kind\":\"component-advice\",\"value\":\"Renew\"", "CorvaneQueryState",
           state, {2, ""});
  walk.Row("status 500", "\"kind\":\"status-500\",\"target\":\"CheckCertStatus\"", "CorvaneQueryState", state,
           {-1, "errCode:999;errMsg:CheckCertStatus No Result Data"});

  // The development component's selection and signatures. A failed selection keeps the fields.
  auto select = [&] { return api.SelectSignerEx(h); };
  // An undisturbed selection has to come first: it fills the fields that the failed selection
  // below must leave alone.
  walk.Row("(none)", "", "SelectSignerEx", select, {0, ""});
  std::string serial = api.GetSN(h), validTo = api.GetNTA(h);
  auto certificateKept = [&] {
    return SameText("the serial number", serial, api.GetSN(h)) + SameText("the validity", validTo, api.GetNTA(h));
  };
  walk.Row("component-error T10", "\"kind\":\"component-error\",\"target\":\"selectSignerEx\",\"code\":\"T10\","
           "\"message\":\"no certificate in the reader\"", "SelectSignerEx", select,
           {-1, "errCode:T10;errMsg:SelectSignerEx no certificate in the reader"}, certificateKept);
  std::vector<unsigned char> buffer(16384);
  auto sign = [&](bool pkcs7) {
    // `length` carries the capacity in and the signature's size out, so it is set afresh for each
    // call.
    unsigned int length = static_cast<unsigned int>(buffer.size());
    return (pkcs7 ? api.SignPkcs7 : api.SignPkcs1)(h, options.order.c_str(), buffer.data(), &length);
  };
  walk.Row("component-error T21", "\"kind\":\"component-error\",\"target\":\"signPkcs1\",\"code\":\"T21\","
           "\"message\":\"the card refused to sign\"", "SignPkcs1", [&] { return sign(false); },
           {-1, "errCode:T21;errMsg:SignPkcs1 the card refused to sign"});
  walk.Row("component-error T21", "\"kind\":\"component-error\",\"target\":\"signPkcs7\",\"code\":\"T21\","
           "\"message\":\"the card refused to sign\"", "SignPkcs7", [&] { return sign(true); },
           {-1, "errCode:T21;errMsg:SignPkcs7 the card refused to sign"});
  walk.Row("(none)", "", "SignPkcs7", [&] { return sign(true); }, {0, ""});
  // Here 500 is a code inside the gateway's answer, so it appears as errCode:500. The HTTP status
  // 500 in earlier rows appears as 999.
  walk.Row("gateway-refusal 500", "\"kind\":\"gateway-refusal\",\"target\":\"OpenCert\",\"code\":\"500\","
           "\"message\":\"busy\"", "OpenCert", [&] { return api.OpenCert(h); },
           {-1, "errCode:500;errMsg:OpenCert busy"});
  walk.ClearAll();
  std::printf("demo: %d faults walked, %d differ from the documents\n", walk.rows(), walk.failures());
  return walk.failures() ? 1 : 0;
}

}  // namespace demo
