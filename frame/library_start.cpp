// Brisolt_Initialize: makes the one component centre, has the component started and keeps the
// host's source text. The centre, the component and the source live until the process ends.
#include "component/cert_center.h"  // the centre that start-up makes; nothing else of component/
#include "frame/library_state.h"

#include <new>
#include <string>

#include "platform/module_loader.h"
#include "platform/start_reason.h"

namespace brisolt {

int InitializeLibrary(const char* source) {
  using platform::StartReason;
  LibraryState& library = Library();
  if (library.initialised.load(std::memory_order_acquire)) {
    platform::LeaveStartReason(StartReason::kAlreadyStarted);
    return 0;
  }
  int result = -1;
  StartReason reason = StartReason::kUnexpected;
  long loaderCode = 0;
  try {
    // A centre left by an earlier failed start-up is reused.
    if (library.certCenter == nullptr) library.certCenter = new CCertCenter();
    const CCertCenter::StartOutcome outcome = library.certCenter->Start();
    reason = outcome.reason;
    if (outcome.started) {
      std::string sourceText(source != nullptr ? source : "");
      library.source.swap(sourceText);
      library.initialised.store(true, std::memory_order_release);
      result = 0;
    }
  } catch (const platform::ModuleLoadFailure& failure) {
    reason = StartReason::kComponentNotLoaded;
    loaderCode = failure.code();
  } catch (const std::bad_alloc&) {
    reason = StartReason::kOutOfMemory;
  } catch (...) {
    reason = StartReason::kUnexpected;
  }
  // Last, so that nothing on the way back to the host changes it.
  platform::LeaveStartReason(reason, loaderCode);
  return result;
}

}  // namespace brisolt
