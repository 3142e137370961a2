// What the customer's certificate needs: the component's advice, combined with the gateway's
// situation code when the component finds a certificate.
#include "component/cert_center.h"
#include "component/component_call.h"
#include "component/component_reply.h"
#include "component/signer_selection.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "frame/user_session.h"
#include "gateway/cert_notices.h"
#include "platform/mb_text.h"

namespace brisolt {

namespace {

constexpr OperationTexts kCorvaneQueryState("CorvaneQueryState");

constexpr int kNone = 0;
constexpr int kApply = 1;
constexpr int kRenew = 2;
constexpr int kNeedsAttention = 3;  // the gateway's situation asks for action
constexpr int kSuspended = 4;

// The comparison is exact, so an empty text or a code in other letter case matches none of the
// listed codes.
bool IsOneOf(const std::string& text, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (text == code) return true;
  }
  return false;
}

// The component's own advice: -1, or None, Apply or Renew.
Contained<int> QuerySuggestAction(std::string idno, std::string& errorText) {
  return RunContained(kCorvaneQueryState, errorText, -1, [&] {
    const std::string filter = SignerFilter(idno);
    CCertCenter& center = *Library().certCenter;
    platform::OwnedBstr idnoArg(idno);
    // Both argument strings must outlive the entry point's call, so they are named objects that
    // last until this function body ends.
    platform::OwnedBstr filterArg(filter);
    const ComponentReply reply(TakeReply(EntryPoint(center.CorvaneQueryState)(idnoArg.get(), filterArg.get())));
    const std::string action = reply.Text("suggestAction");
    int result = -1;
    if (action == "None") {
      result = kNone;
    } else if (action == "Apply") {
      result = kApply;
    } else if (action == "Renew") {
      result = kRenew;
    } else {
      // A word outside the three, also one that differs only in letter case, is a failure and not
      // taken as None.
      FailWith("suggestAction error");
    }
    errorText.clear();
    return result;
  });
}

}  // namespace

int CUserSession::CorvaneQueryState() {
  return RunReporting(kCorvaneQueryState, ErrorMsg, -1, [&] {
    RequireLibraryReady();
    const int action = QuerySuggestAction(IDNO, ErrorMsg).Take();
    // Only None and Renew go on to the gateway, since its question needs the serial of an existing
    // certificate. Apply and the failure value -1 are returned as they are.
    if (action != kNone && action != kRenew) return action;

    std::string serial;
    const int selected = SelectSignerSerial(IDNO, serial, ErrorMsg).Take();
    if (selected == -1) return -1;
    // The serial is trimmed before the test, so that padding alone does not count as a serial and
    // reach the gateway.
    serial = platform::TrimMb(serial);
    if (serial.empty()) return -1;

    const std::string situation = CheckCertStatus(IDNO, serial, ErrorMsg).Take();
    // The gateway's situation outranks the component's advice. With Renew (2) as the advice, "GS"
    // gives 4 and "NN" gives 3, while a code in neither list leaves the 2 standing.
    if (IsOneOf(situation, {"NN", "GE", "CE", "EE", "GR", "CR", "ER"})) return kNeedsAttention;
    if (IsOneOf(situation, {"GS", "CS", "ES"})) return kSuspended;
    // Without this test an empty situation would fall through and return the component's advice as
    // if the gateway had agreed to it.
    if (situation.empty()) return -1;
    return action;
  });
}

}  // namespace brisolt
