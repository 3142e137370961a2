// The address of the mobile-ID verification page for the session's customer. Pure text work:
// nothing is sent.

#include "brisolt_settings.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "frame/user_session.h"
#include "gateway/sha256_hex.h"
#include "gateway/verification_date.h"
#include "platform/local_time.h"

namespace brisolt {

namespace {

constexpr OperationTexts kGetMIDwebURL("GetMIDwebURL");
const char kNoAddress[] = "";

}  // namespace

const char* CUserSession::GetMIDwebURL() {
  return RunReporting(kGetMIDwebURL, ErrorMsg, kNoAddress, [&]() -> const char* {
    RequireLibraryReady();
    const std::string date = VerificationDateText(platform::CurrentLocalDate());
    const std::string hash = Sha256Hex(IDNO + settings::kMidHashInfix + date);
    if (hash.empty()) FailWith("HashRSA256 Error");
    const LibraryState& library = Library();
    std::string address =
        library.addresses.verificationPage + "IDNO=" + IDNO + "&HashKey=" + date + hash + "&Source=" + library.source;
    MIDwebURL.swap(address);
    return MIDwebURL.c_str();
  });
}

}  // namespace brisolt
