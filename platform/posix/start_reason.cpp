// Start-up's reason as errno, in the values a POSIX programmer reads with strerror().
#include "platform/start_reason.h"

#include <cerrno>

namespace brisolt::platform {

void LeaveStartReason(StartReason reason, long loaderCode) {
  int code = 0;
  switch (reason) {
    case StartReason::kStarted: code = 0; break;
    case StartReason::kAlreadyStarted: code = EALREADY; break;
    case StartReason::kComponentNotLoaded: code = loaderCode != 0 ? static_cast<int>(loaderCode) : ELIBBAD; break;
    case StartReason::kEntryPointMissing: code = ENOSYS; break;
    case StartReason::kInitWebRefused: code = EPERM; break;
    case StartReason::kOutOfMemory: code = ENOMEM; break;
    case StartReason::kUnexpected: code = EIO; break;
  }
  errno = code;
}

}  // namespace brisolt::platform
