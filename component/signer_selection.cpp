#include "component/signer_selection.h"

#include "component/cert_center.h"
#include "component/component_call.h"
#include "component/component_reply.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "frame/user_session.h"

namespace brisolt {

namespace {

constexpr OperationTexts kSelectSignerEx("SelectSignerEx");
constexpr std::int32_t kSelectFlags = 1036;  // 0x40C

constexpr const char* kTestFilterPrefix =
    "//S_OU=The Varnock Group,S_O=Certificate Service Provider - Evaluation Only,S_CN=";
constexpr const char* kProductionFilterPrefix = "//S_OU=The Varnock Group,S_O=Certification Service Provider,S_CN=";

// Calls selectSignerEx without taking the lock; the reply is still to be taken.
Bstr SelectSignerCall(CCertCenter& center, const std::string& idno) {
  const std::string filter = SignerFilter(idno);
  platform::OwnedBstr filterArg(filter);
  platform::OwnedBstr idnoArg(idno);
  platform::OwnedBstr emptyArg(std::string{});
  center.selectedFor = idno;
  return EntryPoint(center.selectSignerEx)(filterArg.get(), idnoArg.get(), emptyArg.get(), kSelectFlags);
}

// Calls selectSignerEx under the component lock and reads its reply once the lock is released.
ComponentReply CallSelectSigner(const std::string& idno) {
  CCertCenter& center = *Library().certCenter;
  Bstr reply = nullptr;
  {
    std::lock_guard<std::mutex> lock(center.mutex);
    reply = SelectSignerCall(center, idno);
  }
  return ComponentReply(TakeReply(reply));
}

}  // namespace

std::string SelectSignerLocked(CCertCenter& center, const std::string& idno) {
  return TakeReply(SelectSignerCall(center, idno));
}

std::string SignerFilter(const std::string& idno) {
  const char* prefix = Library().environment == kTestEnvironment ? kTestFilterPrefix : kProductionFilterPrefix;
  return prefix + idno + "//";
}

int CUserSession::SelectSignerEx() {
  return RunReporting(kSelectSignerEx, ErrorMsg, -1, [&] {
    RequireLibraryReady();
    const ComponentReply reply = CallSelectSigner(IDNO);
    if (!reply.Succeeded(kSelectSignerEx, ErrorMsg)) return -1;
    // Each member is stored as soon as it is read, so a missing one leaves the earlier ones new.
    SN = reply.Text("sn");
    CN = reply.Text("cn");
    NTB = reply.Text("ntb");
    NTA = reply.Text("nta");
    ErrorMsg.clear();
    return 0;
  });
}

Contained<int> SelectSignerSerial(std::string idno, std::string& serial, std::string& errorText) {
  return RunContained(kSelectSignerEx, errorText, -1, [&] {
    const ComponentReply reply = CallSelectSigner(idno);
    if (!reply.Succeeded(kSelectSignerEx, errorText)) return -1;
    serial = reply.Text("sn");
    errorText.clear();
    return 0;
  });
}

}  // namespace brisolt
