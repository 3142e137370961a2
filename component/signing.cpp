// PKCS#1 and PKCS#7 signatures: the component signs, the library copies the reply's bytes.
#include <cstring>

#include "component/cert_center.h"
#include "component/component_call.h"
#include "component/component_reply.h"
#include "component/signer_selection.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "frame/user_session.h"
#include "platform/code_page.h"

namespace brisolt {

namespace {

struct SigningForm {
  OperationTexts texts;
  SignFn CCertCenter::*entryPoint;
  std::int32_t flags;
};

constexpr SigningForm kPkcs1{OperationTexts("SignPkcs1"), &CCertCenter::signPkcs1, 257};  // 0x101
constexpr SigningForm kPkcs7{OperationTexts("SignPkcs7"), &CCertCenter::signPkcs7, 1};

int Sign(const SigningForm& form, const std::string& idno, std::string& errorMsg, const char* data,
         unsigned char* buffer, unsigned int* length) {
  // Every outcome but a copied signature reports a length of 0, also one that fails while its
  // error text is written.
  const unsigned int capacity = length != nullptr ? *length : 0;
  if (length != nullptr) *length = 0;
  std::string signature;
  const int failed = RunReporting(form.texts, errorMsg, -1, [&] {
    RequireLibraryReady();
    const std::string text = TextArgument(data);
    // The component signs the UTF-16 form of the text, converted back to the code page. A byte
    // sequence that the code page cannot represent would reach it as a substitute, and a Big5
    // character with two codes may come back as the other one: either way the host would get a
    // valid signature over bytes it never passed. Such a text is refused before the component
    // is called.
    const unsigned codePage = platform::ComponentCodePage();
    if (!platform::IsWellFormed(text, codePage) || !platform::ComesBackUnchanged(text, codePage)) {
      FailWith("Invalid Data");
    }
    CCertCenter& center = *Library().certCenter;
    Bstr raw = nullptr;
    {
      std::lock_guard<std::mutex> lock(center.mutex);
      // The component signs with the one certificate it holds selected for the whole process.
      // When another customer's session selected since this one did, this customer's
      // certificate is selected again first, in the same hold of the lock: no session signs
      // with another customer's certificate.
      if (!center.selectedFor.empty() && center.selectedFor != idno) {
        const ComponentReply reselected(SelectSignerLocked(center, idno));
        if (!reselected.Succeeded(form.texts, errorMsg)) return 0;
      }
      platform::OwnedBstr dataArg(text);
      raw = EntryPoint(center.*form.entryPoint)(dataArg.get(), form.flags);
    }
    const ComponentReply reply(TakeReply(raw));
    if (reply.Succeeded(form.texts, errorMsg)) {
      signature = reply.Text("signature");
      errorMsg.clear();
    }
    return 0;
  });
  if (failed != 0) return -1;
  // The reply was read; what is left is how its bytes fit the host's buffer.
  const size_t n = signature.size();
  if (n > capacity) return 1;
  if (n == 0 || buffer == nullptr) return -1;
  std::memcpy(buffer, signature.data(), n);
  *length = static_cast<unsigned int>(n);
  return 0;
}

}  // namespace

int CUserSession::SignPkcs1(const char* data, unsigned char* signature, unsigned int* length) {
  return Sign(kPkcs1, IDNO, ErrorMsg, data, signature, length);
}

int CUserSession::SignPkcs7(const char* data, unsigned char* signature, unsigned int* length) {
  return Sign(kPkcs7, IDNO, ErrorMsg, data, signature, length);
}

}  // namespace brisolt
