// Running a certificate operation of the web certification authority through the component.
#include "component/cert_center.h"
#include "component/component_call.h"
#include "component/component_reply.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "frame/user_session.h"
#include "gateway/identify_no.h"

namespace brisolt {

namespace {

constexpr OperationTexts kCorvaneInvoke("CorvaneInvoke");
constexpr std::int32_t kInvokeArgument = 900;

// The Corvane page address: the record's values appended exactly as they are.
std::string CorvanePageAddress(const IdentifyNoReply& r) {
  return r.CorvaneURL + "Corvane/Corvane?" + "BusinessNo=" + r.BusinessNo + "&ApiVersion=" + r.APIVersion +
         "&VerifyNo=" + r.VerifyNo + "&HashKeyNo=" + r.HashKeyNo + "&ReturnParams=" + r.ReturnParams +
         "&MemberNo=" + r.MemberNo + "&RAFunc=" + r.RAFunc + "&IdentifyNo=" + r.IdentifyNo;
}

}  // namespace

int CUserSession::CorvaneInvoke(const char* operation) {
  return RunReporting(kCorvaneInvoke, ErrorMsg, -1, [&] {
    const std::string raFunc = TextArgument(operation);
    // Only this exact name goes ahead without a login and a confirmed OTP. Any other text, even an
    // unknown operation, needs both.
    if (raFunc == "DeleteCert") {
      RequireLibraryReady();
    } else {
      RequireLoggedIn(*this);
      if (!OTPChecked) FailWith("Please CheckOTP First");
    }

    const IdentifyNoReply record = GetIdentifyNo(IDNO, raFunc, ErrorMsg).Take();
    // A refusal by the gateway shows in ErrorMsg and not in the record, so this test keeps a page
    // address from being built out of a failed answer.
    if (!ErrorMsg.empty()) return -1;

    const std::string address = CorvanePageAddress(record);
    CCertCenter& center = *Library().certCenter;
    // The address is only lent to the component through get and is freed here, while the returned
    // BSTR is released by TakeReply.
    platform::OwnedBstr addressArg(address);
    const ComponentReply reply(
        TakeReply(EntryPoint(center.CorvaneInvoke)(kInvokeArgument, kInvokeArgument, addressArg.get())));
    if (!reply.Succeeded(kCorvaneInvoke, ErrorMsg)) return -1;
    ErrorMsg.clear();

    // The operation may have changed the certificate, so the remembered signer details are
    // dropped. This happens only after success: a refusal returns earlier and keeps them.
    SN.clear();
    CN.clear();
    NTB.clear();
    NTA.clear();
    // One confirmation serves one successful operation, DeleteCert included. After a refused one
    // the caller can try again without a new code.
    OTPChecked = false;
    return 0;
  });
}

}  // namespace brisolt
