// Start-up's reason as the thread's last-error value, in the codes FormatMessage explains.
#include "platform/start_reason.h"

#include <windows.h>

namespace brisolt::platform {

// Maps each start reason to one system error code and leaves it for the caller to fetch with
// GetLastError.
void LeaveStartReason(StartReason reason, long loaderCode) {
  DWORD code = ERROR_SUCCESS;
  switch (reason) {
    case StartReason::kStarted: code = ERROR_SUCCESS; break;
    case StartReason::kAlreadyStarted: code = ERROR_ALREADY_INITIALIZED; break;  // 1247
    case StartReason::kComponentNotLoaded:                                        // 126, 193, ...
      // A loader code of 0 would read as success, so ERROR_MOD_NOT_FOUND replaces it; 193 passes
      // through unchanged.
      code = loaderCode != 0 ? static_cast<DWORD>(loaderCode) : ERROR_MOD_NOT_FOUND;
      break;
    case StartReason::kEntryPointMissing: code = ERROR_PROC_NOT_FOUND; break;  // 127
    case StartReason::kInitWebRefused: code = ERROR_DLL_INIT_FAILED; break;    // 1114
    case StartReason::kOutOfMemory: code = ERROR_NOT_ENOUGH_MEMORY; break;     // 8
    case StartReason::kUnexpected: code = ERROR_INTERNAL_ERROR; break;         // 1359
  }
  // Kept as the last step, since a later API call on this thread may overwrite the value.
  SetLastError(code);
}

}  // namespace brisolt::platform
