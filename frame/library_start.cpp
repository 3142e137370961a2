// Brisolt_Initialize: makes the one component centre, has the component started and keeps the
// host's source text. The centre, the component and the source live until the process ends.
#include "component/cert_center.h"  // the centre that start-up makes; nothing else of component/
#include "frame/library_state.h"

namespace brisolt {

int InitializeLibrary(const char* source) {
  LibraryState& library = Library();
  if (library.initialised.load(std::memory_order_acquire)) return 0;
  try {
    // A centre left by an earlier failed start-up is reused.
    if (library.certCenter == nullptr) library.certCenter = new CCertCenter();
    if (!library.certCenter->Start()) return -1;

    std::string sourceText(source != nullptr ? source : "");
    library.source.swap(sourceText);
    library.initialised.store(true, std::memory_order_release);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace brisolt
