#include "fuzz_library.h"

#include "component/cert_center.h"
#include "frame/library_state.h"
#include "platform/bstr.h"

namespace brisolt_fuzz {

namespace {

std::string& SelectReply() {
  static std::string reply;
  return reply;
}

brisolt::Bstr BRISOLT_COMPONENT_CALL StandInSelectSigner(brisolt::Bstr, brisolt::Bstr, brisolt::Bstr, std::int32_t) {
  return brisolt::platform::MakeBstr(SelectReply());
}

}  // namespace

void MakeLibraryReady() {
  brisolt::LibraryState& library = brisolt::Library();
  if (library.initialised.load()) return;
  library.certCenter = new brisolt::CCertCenter();
  library.certCenter->selectSignerEx = &StandInSelectSigner;
  library.source = "FUZZ";
  // Set last, once the centre and the source text are in place; the check above then makes later
  // calls return early.
  library.initialised.store(true);
}

void SetSelectReply(std::string narrow) { SelectReply() = std::move(narrow); }

bool IsErrorTextForm(const std::string& text, const char* word) {
  if (text.empty()) return true;
  if (text.rfind("errCode:", 0) != 0) return false;
  const size_t at = text.find(std::string(";errMsg:") + word + " ");
  return at != std::string::npos;
}

}  // namespace brisolt_fuzz
