// Why Brisolt_Initialize ended as it did. The C interface has no export for it, so start-up
// leaves it where a host already looks after a failed system call: the calling thread's
// last-error value on Windows (GetLastError), errno on POSIX. The values are the system's own
// codes, documented in docs/api.md under Brisolt_Initialize.
#pragma once

namespace brisolt::platform {

enum class StartReason {
  kStarted,             // 0 on both
  kAlreadyStarted,      // the library was initialised by an earlier call; nothing happened
  kComponentNotLoaded,  // the loader's own code: the component is absent or cannot be loaded
  kEntryPointMissing,   // the component lacks initWeb
  kInitWebRefused,      // initWeb answered other than 0; the library started all the same
  kOutOfMemory,
  kUnexpected,
};

// Sets the thread's error slot to the reason's code. `loaderCode` is the code the module
// loader failed with (ModuleLoadFailure::code()), used for kComponentNotLoaded only. Call it
// last: nothing may run between it and the return to the host.
void LeaveStartReason(StartReason reason, long loaderCode = 0);

}  // namespace brisolt::platform
