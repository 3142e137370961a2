// brisolt-demo: a host that loads BrisoltLib by file name, as a trading application does, and
// walks its whole flow against the sandbox: start-up, login, OTP, certificate application,
// signer selection, the open-certificate notice, both signature forms (verified here), and the
// verification address (checked by the sandbox's page). One line per step; the first failure
// prints the library's error text and ends the walk with status 1.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "ascii_text.h"
#include "brisolt_api.h"
#include "demo_options.h"
#include "fault_walk.h"
#include "library_loader.h"
#include "outbox.h"
#include "page_fetch.h"
#include "signature_check.h"

namespace demo {
namespace {

// Numbers and prints the steps. The counter rises on each printed line, failed ones included, so
// the number in "stopped at step" is that of the failed line.
class Walk {
 public:
  void Ok(const std::string& step, const std::string& detail) { Print(step, "ok    ", detail); }
  // Always returns 1, so that a caller can print the failure and leave with the exit status in one
  // statement; it does not end the walk by itself.
  int Fail(const std::string& step, const std::string& detail) {
    Print(step, "FAILED", detail);
    std::printf("demo: stopped at step %d\n", number_);
    return 1;
  }
  int count() const { return number_; }

 private:
  void Print(const std::string& step, const char* verdict, const std::string& detail) {
    std::printf("[%2d] %-22s %s  %s\n", ++number_, step.c_str(), verdict, detail.c_str());
    // Flushed at once, so the line is visible while the next library call waits or if it brings
    // the process down.
    std::fflush(stdout);
  }
  int number_ = 0;
};

const char* StateMeaning(int state) {
  switch (state) {
    case 0: return "nothing to do";
    case 1: return "apply for a certificate";
    case 2: return "renew the certificate";
    case 3: return "the gateway reports the certificate revoked, expired or unknown";
    case 4: return "the gateway reports the certificate suspended";
    default: return "failed";
  }
}

// Keeps long values such as the session and the signatures from being printed in full. With keep =
// 8, a text of 8 characters is unchanged and one of 9 becomes its first 8 and "...".
std::string Shortened(const std::string& text, std::size_t keep) {
  return text.size() > keep ? text.substr(0, keep) + "..." : text;
}

// Binary mode stops Windows from translating line ends, so order.txt holds exactly the bytes that
// were signed.
void WriteFile(const std::string& directory, const char* name, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(directory) / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Signs with one form; the signature text, or nullopt after a failure line.
std::optional<std::string> Sign(const BrisoltApi& api, BrisoltHandle h, bool pkcs7,
                                const std::string& order, Walk& walk, int& status) {
  std::vector<unsigned char> buffer(16384);
  // Goes in as the buffer's capacity and comes back as the signature's length, which then bounds
  // the text taken from the buffer.
  unsigned int length = static_cast<unsigned int>(buffer.size());
  int result = (pkcs7 ? api.SignPkcs7 : api.SignPkcs1)(h, order.c_str(), buffer.data(), &length);
  const char* step = pkcs7 ? "sign (PKCS#7)" : "sign (PKCS#1)";
  if (result != 0) {
    // Result 1 has its own wording; for other failures the library's error text is fetched.
    // `status` is written only on failure, together with the nullopt.
    status = walk.Fail(step, result == 1 ? "the signature does not fit the buffer"
                                         : std::string(api.GetErrorMsg(h)));
    return std::nullopt;
  }
  std::string signature(reinterpret_cast<const char*>(buffer.data()), length);
  walk.Ok(step, std::to_string(length) + " characters of base64: " + Shortened(signature, 24));
  return signature;
}

// The steps build on what earlier ones left in the handle, so their order is fixed, and each
// failure returns at once.
int RunWalk(const DemoOptions& options) {
  Walk walk;
  BrisoltApi api;
  std::string problem;
  std::string library = options.library.empty()
                            ? ProgramDirectory() + "/" + LibraryFileName()
                            : options.library;
  if (!LoadBrisoltApi(library, api, problem)) return walk.Fail("load the library", problem);
  walk.Ok("load the library", library + " (22 functions)");

  // No handle exists until Brisolt_CreateInstance succeeds, so the failures up to there carry
  // texts written here instead of GetErrorMsg.
  if (api.Brisolt_Initialize(options.source.c_str()) != 0)
    return walk.Fail("initialise", "Brisolt_Initialize returned -1: is the signing component "
                                   "beside the library?");
  walk.Ok("initialise", "source \"" + options.source + "\", signing component loaded");

  if (api.Brisolt_SetEnvironment(options.environment) != 0)
    return walk.Fail("environment", "Brisolt_SetEnvironment refused");
  walk.Ok("environment", options.environment == 0 ? "test (0)" : "production (1)");

  BrisoltHandle h = nullptr;
  if (api.Brisolt_CreateInstance(&h, options.customer.c_str()) != 0)
    return walk.Fail("session", "Brisolt_CreateInstance refused " + options.customer);
  walk.Ok("session", "customer " + options.customer);

  int login = api.Login(h, options.password.c_str());
  if (login != 0) return walk.Fail("login", api.GetErrorMsg(h));
  walk.Ok("login", std::string("session ") + Shortened(api.GetSession(h), 8));

  // Only a negative value is a failure; others are the contact type. The phone and e-mail are read
  // after this call, which obtains them.
  int contacts = api.GetUserOTPType(h);
  if (contacts < 0) return walk.Fail("contacts", api.GetErrorMsg(h));
  std::string phone = api.GetUserPhone(h);
  std::string email = api.GetUserEmail(h);
  walk.Ok("contacts", "mobile \"" + phone + "\", e-mail \"" + email + "\" (type " +
                          std::to_string(contacts) + ")");

  // "auto" takes SMS when there is a mobile number and e-mail otherwise. A forced channel is used
  // even if its contact is empty, which leaves the refusal to SendOTP.
  bool bySms = options.channel == "sms" || (options.channel == "auto" && !phone.empty());
  const std::string& contact = bySms ? phone : email;
  if (api.SendOTP(h, bySms ? 1 : 2, contact.c_str()) != 0)
    return walk.Fail("send OTP", api.GetErrorMsg(h));
  walk.Ok("send OTP", std::string(bySms ? "by SMS to " : "by e-mail to ") + contact);

  // A code given with --otp wins over typing, and typing wins over the outbox, so a wrong code can
  // be tried without a prompt.
  std::string code = options.otp;
  std::string origin = "given with --otp";
  if (code.empty() && options.interactive) {
    std::printf("     OTP code sent to %s (the sandbox delivers it to %s/outbox.txt): ",
                contact.c_str(), options.sandboxData.c_str());
    std::fflush(stdout);
    std::getline(std::cin, code);
    origin = "typed";
  } else if (code.empty()) {
    std::string outbox = options.sandboxData + "/outbox.txt";
    // The ID is folded to upper case because the search compares case exactly. It must follow
    // SendOTP, since the newest line is taken.
    auto delivered = NewestCode(outbox, sandbox::UpperAscii(options.customer));
    if (!delivered) return walk.Fail("check OTP", "no code for " + options.customer + " in " + outbox);
    code = *delivered;
    origin = "read from the sandbox's outbox";
  }
  if (api.CheckOTP(h, code.c_str()) != 0) return walk.Fail("check OTP", api.GetErrorMsg(h));
  walk.Ok("check OTP", "code " + origin);
  // A refusal here is treated like any failed step and ends the walk with status 1, so a run with
  // this option gets further only if the code is accepted twice.
  if (options.checkOtpAgain) {
    if (api.CheckOTP(h, code.c_str()) != 0) return walk.Fail("check OTP again", api.GetErrorMsg(h));
    walk.Ok("check OTP again", "accepted a second time");
  }

  int state = api.CorvaneQueryState(h);
  if (state < 0) return walk.Fail("certificate state", api.GetErrorMsg(h));
  walk.Ok("certificate state", std::to_string(state) + ": " + StateMeaning(state));

  std::string operation = options.operation;
  // State 0 needs no operation and state 2 renews; 1, 3 and 4 all apply for a new certificate. An
  // operation named in the options is used whatever the state.
  if (operation == "auto") operation = state == 0 ? "" : state == 2 ? "RenewCert" : "ApplyCert";
  if (operation.empty()) {
    walk.Ok("Corvane operation", "none needed: the certificate in the store is used");
  } else {
    if (api.CorvaneInvoke(h, operation.c_str()) != 0)
      return walk.Fail("Corvane " + operation, api.GetErrorMsg(h));
    walk.Ok("Corvane " + operation, "the certification authority issued a certificate");
    // The state is asked again to show the operation's effect. Only a negative answer stops the
    // walk; another nonzero state is just printed.
    state = api.CorvaneQueryState(h);
    if (state < 0) return walk.Fail("certificate state", api.GetErrorMsg(h));
    walk.Ok("certificate state", std::to_string(state) + ": " + StateMeaning(state));
  }

  if (api.SelectSignerEx(h) != 0) return walk.Fail("select signer", api.GetErrorMsg(h));
  // The certificate fields are read after the selection that fills them. The serial is kept for
  // the PKCS#7 check and serial.txt.
  std::string serial = api.GetSN(h);
  walk.Ok("select signer", "sn " + serial + ", cn " + api.GetCN(h) + ", valid " + api.GetNTB(h) +
                               " to " + api.GetNTA(h));

  if (api.OpenCert(h) != 0) return walk.Fail("open certificate", api.GetErrorMsg(h));
  walk.Ok("open certificate", "the gateway knows the certificate is in use");

  int status = 0;
  // Both forms sign the same order text, which the checks below compare with the signatures.
  auto pkcs1 = Sign(api, h, false, options.order, walk, status);
  if (!pkcs1) return status;
  auto pkcs7 = Sign(api, h, true, options.order, walk, status);
  if (!pkcs7) return status;
  // Written before the verification, so the files are there to look at even when a check fails. A
  // directory that cannot be created throws, and main() reports it.
  if (!options.outDirectory.empty()) {
    std::filesystem::create_directories(options.outDirectory);
    WriteFile(options.outDirectory, "order.txt", options.order);
    WriteFile(options.outDirectory, "pkcs1.b64", *pkcs1);
    WriteFile(options.outDirectory, "pkcs7.b64", *pkcs7);
    WriteFile(options.outDirectory, "serial.txt", serial);
  }

  std::string caFile = options.sandboxData + "/ca/ca.pem";
  // PKCS#7 has to be checked first: it yields the signer's certificate, whose public key the
  // PKCS#1 check needs, as a bare PKCS#1 signature carries no certificate.
  Pkcs7Check checked = CheckPkcs7(*pkcs7, options.order, caFile, serial);
  if (!checked.valid) return walk.Fail("verify PKCS#7", checked.problem);
  walk.Ok("verify PKCS#7", "SignedData holds the order, signer " + serial + " chains to the sandbox CA");
  // The certificate is only lent here; `checked` keeps owning it. An empty result means that the
  // signature verified.
  std::string pkcs1Problem = CheckPkcs1(*pkcs1, options.order, checked.signer.get());
  if (!pkcs1Problem.empty()) return walk.Fail("verify PKCS#1", pkcs1Problem);
  walk.Ok("verify PKCS#1", "RSA SHA-256 verifies with the certificate's public key");

  std::string address = api.GetMIDwebURL(h);
  if (address.empty()) return walk.Fail("verification address", api.GetErrorMsg(h));
  walk.Ok("verification address", address);
  PageVisit visit = VisitPage(address);
  // An unreached page has only a connection problem to report, while one that answered with
  // another status also has a verdict to show.
  if (!visit.reached) return walk.Fail("verification page", visit.problem);
  if (visit.status != 200)
    return walk.Fail("verification page", "status " + std::to_string(visit.status) + ", " + visit.verdict);
  walk.Ok("verification page", visit.verdict);

  // Deletion comes last because selection, signing and verification all use the certificate.
  if (options.deleteAtEnd) {
    if (api.CorvaneInvoke(h, "DeleteCert") != 0)
      return walk.Fail("Corvane DeleteCert", api.GetErrorMsg(h));
    walk.Ok("Corvane DeleteCert", "the certification authority revoked the certificate");
    state = api.CorvaneQueryState(h);
    if (state < 0) return walk.Fail("certificate state", api.GetErrorMsg(h));
    walk.Ok("certificate state", std::to_string(state) + ": " + StateMeaning(state));
  }

  std::printf("demo: all %d steps passed\n", walk.count());
  return 0;
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
  int exitCode = 0;
  auto options = demo::ParseDemoOptions(argc, argv, exitCode);
  // Without options there is nothing to run, and the parser has left the exit status in exitCode.
  if (!options) return exitCode;
  try {
    // Any nonempty `faults` value replaces the normal walk. Standard exceptions from either walk
    // end as a message and status 1.
    return options->faults.empty() ? demo::RunWalk(*options) : demo::RunFaultWalk(*options);
  } catch (const std::exception& e) {
    std::printf("demo: unexpected failure: %s\n", e.what());
    return 1;
  }
}
