/*
 * Asks the gateway for a certificate's situation code and, unless that code is GY, CY or EY, tells
 * it that the certificate was opened. CUserSession::OpenCert runs the two calls in that order with
 * the session's IDNO and SN, and passes ErrorMsg to both for the failure text. Each request tests
 * the answer's result code before it uses anything else in the answer.
 */
#include "gateway/cert_notices.h"

#include "frame/failure.h"
#include "frame/user_session.h"
#include "gateway/gateway_exchange.h"

namespace brisolt {

namespace {

constexpr OperationTexts kCheckCertStatus("CheckCertStatus");
constexpr OperationTexts kOpenCert("OpenCert");

// Situations in which the certificate needs no open notice.
bool NeedsNoNotice(const std::string& situation) {
  return situation == "GY" || situation == "CY" || situation == "EY";
}

}  // namespace

Contained<std::string> CheckCertStatus(const std::string& idno, const std::string& certId, std::string& errorText) {
  return RunContained(kCheckCertStatus, errorText, std::string(), [&] {
    std::string situation;
    const ServiceAnswer answer =
        CallGatewayTextService("/Common/Cert/CheckCertStatus", "query", idno, {{"CertID", certId}});
    if (!answer.Succeeded(kCheckCertStatus, errorText)) return std::string();
    const JsonValue& datas = AsArray(answer.Require("datas", "No datas"));
    // The last element that carries a situation decides, even when its text is empty.
    for (size_t i = 0; i < datas.Count(); ++i) {
      const JsonValue* value = AsObject(datas.At(i)).Find("Situation");
      if (value == nullptr) continue;
      situation = value->Text();
      errorText.clear();
    }
    // Reached with an empty array, with no "Situation" in any element, or when the last one is
    // empty: "GY" followed by "" fails here.
    if (situation.empty()) FailWith("No Situation");
    return situation;
  });
}

Contained<bool> SendOpenCert(const std::string& idno, const std::string& certId, std::string& errorText) {
  return RunContained(kOpenCert, errorText, false, [&] {
    const ServiceAnswer answer =
        CallGatewayTextService("/Common/Cert/OpenCert", "query", idno, {{"CertID", certId}});
    if (!answer.Succeeded(kOpenCert, errorText)) return false;
    errorText.clear();
    return true;
  });
}

int CUserSession::OpenCert() {
  return RunReporting(kOpenCert, ErrorMsg, -1, [&] {
    RequireLoggedIn(*this);
    const std::string situation = CheckCertStatus(IDNO, SN, ErrorMsg).Take();
    if (NeedsNoNotice(situation)) return 0;
    // Empty means that the check failed and has already put its reason in ErrorMsg, so no notice
    // is sent.
    if (situation.empty()) return -1;
    const bool sent = SendOpenCert(IDNO, SN, ErrorMsg).Take();
    return sent ? 0 : -1;
  });
}

}  // namespace brisolt
