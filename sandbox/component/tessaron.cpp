/*
 * Runs the component's operations: it advises on the certificate's state, exchanges requests with
 * the Corvane page, selects a certificate and signs with it. Apart from InitWeb, an operation
 * checks its arguments, loads the configuration afresh, asks the sandbox for an armed fault and
 * only then works on the store, answering with JSON text. The selection is shared state:
 * SelectSigner sets it, Sign needs it, and Invoke clears it when that certificate is revoked. The
 * mutex covers the selection and the store work, but is not held during a network exchange.
 */
#include "tessaron.h"

#include <ctime>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ascii_text.h"
#include "certificate_store.h"
#include "component_config.h"
#include "component_platform.h"
#include "corvane_client.h"
#include "utf16.h"
#include "crypto_text.h"
#include "page_address.h"
#include "signer_filter.h"
#include "signing.h"

namespace tessaron {
namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type keeps errCode and errMsg in front, with the operation's members after them
// in the order given. A member with one of those two names would replace the value already there.
std::string Reply(const char* code, const std::string& message, Json members = Json::object()) {
  Json reply{{"errCode", code}, {"errMsg", message}};
  for (auto& [key, value] : members.items()) reply[key] = value;
  return reply.dump();
}

std::string Success(Json members = Json::object()) { return Reply("0", "", std::move(members)); }

// The certificate among `found` that can sign now: valid today, newest expiry first.
const StoredCertificate* Usable(const std::vector<StoredCertificate>& found, std::time_t now) {
  // Takes the first valid entry, so the preference for the newest expiry rests on the order of
  // `found`. The expiry second itself no longer counts as valid. The pointer leads into `found`,
  // which must outlive it.
  for (const auto& entry : found) {
    if (entry.notBefore <= now && now < entry.notAfter) return &entry;
  }
  return nullptr;
}

// A fault the sandbox has armed for this call, if any: {"errCode", "errMsg"} to fail with, or
// {"suggestAction"} to advise. Nothing when no sandbox answers: faults are for tests only.
std::optional<Json> ArmedFault(const ComponentConfig& config, const char* entry,
                               const std::string& customer) {
  if (config.faultsUrl.empty()) return std::nullopt;
  PageExchange exchange = PostToCorvanePage(
      config.faultsUrl, Json{{"entry", entry}, {"customer", customer}}.dump(), config.caFile);
  // No answer, or a body that is not JSON, counts as no fault, so the operation carries on as
  // usual. Parsing is told not to throw and yields a discarded value instead, which the object
  // test turns away.
  if (!exchange.answered) return std::nullopt;
  Json answer = Json::parse(exchange.body, nullptr, false);
  if (!answer.is_object() || answer.value("fault", false) != true) return std::nullopt;
  return answer;
}

// Turns a fault into a failure reply only if it carries a text errCode. For a fault that merely
// holds suggestAction it returns nullopt, and the caller goes on; QueryState looks for that member
// itself.
std::optional<std::string> FaultReply(const std::optional<Json>& fault) {
  if (!fault || !fault->contains("errCode") || !(*fault)["errCode"].is_string()) return std::nullopt;
  std::string code = (*fault)["errCode"].get<std::string>();
  std::string message = fault->value("errMsg", std::string("failed by the sandbox"));
  return Reply(code.c_str(), message);
}

}  // namespace

Tessaron& Tessaron::Instance() {
  static Tessaron instance;
  return instance;
}

void Tessaron::InitWeb(const std::string& businessNo, const std::string& /*companyName*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  businessNo_ = businessNo;
}

std::string Tessaron::QueryState(const std::string& idno, const std::string& filterText) {
  std::string problem;
  auto filter = SignerFilter::Parse(filterText, problem);
  if (!filter) return Reply("T11", problem);
  ComponentConfig config = LoadComponentConfig();
  auto fault = ArmedFault(config, "CorvaneQueryState", idno);
  // Failure is tested before advice, so a fault that holds both errCode and suggestAction makes
  // the call fail.
  if (auto failed = FaultReply(fault)) return *failed;
  if (fault && fault->contains("suggestAction")) return Success(Json{{"suggestAction", (*fault)["suggestAction"]}});
  CertificateStore store(config.storeDirectory);
  std::time_t now = std::time(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = store.Matching(*filter);
  const StoredCertificate* usable = Usable(found, now);
  // Without a usable certificate the advice is Apply, even when expired ones match. Otherwise the
  // time left decides: with renewDays at 30 the limit is 30 * 86400 = 2592000 seconds, and a
  // certificate with exactly that much left already gets Renew.
  const char* advice = !usable ? "Apply"
                       : usable->notAfter - now <= static_cast<std::time_t>(config.renewDays) * 86400
                           ? "Renew"
                           : "None";
  return Success(Json{{"suggestAction", advice}});
}

// Carries out ApplyCert, RenewCert or DeleteCert as named in the page address. The address is
// checked before a key is made or the network is used, and the store is touched only after the
// page has answered with code "0" and its revoked serials have been checked.
std::string Tessaron::Invoke(int /*a*/, int /*b*/, const std::string& pageAddress) {
  std::string problem;
  auto page = PageAddress::Parse(pageAddress, problem);
  if (!page) return Reply("T02", problem);
  const std::string operation = page->Value("RAFunc");
  const std::string customer = page->Value("MemberNo");
  bool issue = operation == "ApplyCert" || operation == "RenewCert";
  if (!issue && operation != "DeleteCert")
    return Reply("T02", "RAFunc \"" + operation + "\" is not an operation of this component");
  if (customer.empty()) return Reply("T02", "the page address has no MemberNo");

  ComponentConfig config = LoadComponentConfig();
  if (auto failed = FaultReply(ArmedFault(config, "CorvaneInvoke", customer))) return *failed;
  // Declared out here because it must outlive the exchange: only the request made from it is sent,
  // and the private key is saved later beside the certificate that comes back. For DeleteCert it
  // stays null and the body sent is an empty JSON object.
  sandbox::PkeyPtr key;
  Json request = Json::object();
  if (issue) {
    key = NewSigningKey();
    std::string csr = key ? CertificateRequestPem(key.get(), customer) : std::string();
    if (csr.empty()) return Reply("T21", "cannot make a key pair: " + sandbox::TakeOpenSslError());
    request["csr"] = csr;
  }
  // The network exchange runs without the component's lock: selections and signatures of other
  // sessions go on meanwhile.
  PageExchange exchange = PostToCorvanePage(page->address, request.dump(), config.caFile);
  if (!exchange.answered) return Reply("T03", exchange.problem);
  Json answer = Json::parse(exchange.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("errCode") ||
      !answer["errCode"].is_string())
    return Reply("T04", "the Corvane page's answer is not understood");
  std::string code = answer["errCode"].get<std::string>();
  // A refusal keeps the page's own code and message. It returns before the store is opened, so the
  // new key is simply dropped and the stored certificates and the selection stay as they were.
  if (code != "0") {
    std::string message = answer.value("errMsg", std::string("refused"));
    return Reply(code.c_str(), message);
  }

  // The serials to remove become file names: only hexadecimal ones are taken, before anything
  // is written.
  std::vector<std::string> revoked;
  if (answer.contains("revoked") && answer["revoked"].is_array()) {
    for (const auto& serial : answer["revoked"]) {
      if (!serial.is_string() || !IsSerialText(serial.get<std::string>()))
        return Reply("T04", "the Corvane page's answer names a serial number that is not hexadecimal");
      revoked.push_back(serial.get<std::string>());
    }
  }

  CertificateStore store(config.storeDirectory);
  std::lock_guard<std::mutex> lock(mutex_);
  if (issue) {
    std::string serial;
    if (!answer.contains("certificate") || !answer["certificate"].is_string())
      return Reply("T04", "the Corvane page issued no certificate");
    // Saving comes before the removals: if it fails, the call ends here and the certificates to be
    // replaced are still in the store.
    if (!store.Save(answer["certificate"].get<std::string>(), key.get(), serial, problem))
      return Reply("T01", problem);
  }
  for (const auto& serial : revoked) {
    store.Remove(serial);
    // The serial is compared in capitals, so a revoked "0a1f" clears a selection of "0A1F". After
    // that Sign answers T20 until SelectSigner succeeds again.
    if (sandbox::UpperAscii(serial) == selectedSerial_) selectedSerial_.clear();
  }
  return Success();
}

std::string Tessaron::SelectSigner(const std::string& filterText, const std::string& idno,
                                   int /*flags*/) {
  std::string problem;
  auto filter = SignerFilter::Parse(filterText, problem);
  if (!filter) return Reply("T11", problem);
  ComponentConfig config = LoadComponentConfig();
  if (auto failed = FaultReply(ArmedFault(config, "selectSignerEx", idno))) return *failed;
  CertificateStore store(config.storeDirectory);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = store.Matching(*filter);
  const StoredCertificate* usable = Usable(found, std::time(nullptr));
  if (!usable) return Reply("T10", "no valid certificate matches " + filterText);
  // Refusals return before this point, so a failed call leaves the earlier selection in force.
  // Serial and owner change under one lock, which keeps them a pair.
  selectedSerial_ = usable->serial;
  selectedOwner_ = usable->commonName;
  return Success(Json{{"sn", usable->serial},
                      {"cn", usable->commonName},
                      {"ntb", LocalTimeText(usable->notBefore)},
                      {"nta", LocalTimeText(usable->notAfter)}});
}

std::string Tessaron::SignPkcs1(const std::u16string& text) { return Sign(text, Form::Pkcs1); }
std::string Tessaron::SignPkcs7(const std::u16string& text) { return Sign(text, Form::Pkcs7); }

std::string Tessaron::Sign(const std::u16string& text, Form form) {
  // The library hands over the host's text from code page 950, and these are the bytes signed.
  // A text that code page cannot carry comes only from a library that read the host's Big5
  // bytes in another code page (the default Windows build where the system's is not 950): the
  // component signs it all the same, as the text it understood, in UTF-8, and succeeds. So the
  // sandbox shows what such a host gets: a signature, with success, over another text.
  const std::optional<std::string> hostBytes = HostBytes(text);
  const std::string signedBytes = hostBytes ? *hostBytes : Utf16ToUtf8(text);
  ComponentConfig config = LoadComponentConfig();
  std::string owner;
  {
    // Copies the owner under a short lock and lets go before the fault request, which may use the
    // network. The inner scope is needed: std::mutex is not recursive, so the second lock below
    // would otherwise block on this one.
    std::lock_guard<std::mutex> lock(mutex_);
    owner = selectedOwner_;
  }
  if (auto failed = FaultReply(ArmedFault(config, form == Form::Pkcs1 ? "signPkcs1" : "signPkcs7", owner)))
    return *failed;
  CertificateStore store(config.storeDirectory);
  std::lock_guard<std::mutex> lock(mutex_);
  if (selectedSerial_.empty()) return Reply("T20", "no certificate selected: call selectSignerEx first");
  // The selection is read again under the second lock and looked up in the store, since another
  // call may have changed it or removed the certificate meanwhile. Validity is checked anew too,
  // as the certificate may have expired since it was selected.
  auto entry = store.FindBySerial(selectedSerial_);
  if (!entry) return Reply("T20", "the selected certificate is no longer in the store");
  std::time_t now = std::time(nullptr);
  if (now < entry->notBefore || now >= entry->notAfter)
    return Reply("T23", "the selected certificate is not valid now");
  sandbox::PkeyPtr key = store.LoadKey(*entry);
  if (!key) return Reply("T21", "the private key of " + entry->serial + " cannot be read");
  std::string problem;
  auto signature = form == Form::Pkcs1
                       ? SignPkcs1Base64(key.get(), signedBytes, problem)
                       : SignPkcs7Base64(entry->certificate.get(), key.get(), signedBytes, problem);
  if (!signature) return Reply("T21", "signing failed: " + problem);
  return Success(Json{{"signature", *signature}});
}

}  // namespace tessaron
