// The sessions made in this process: the registry of upper-cased customer IDs (one session per
// ID for the life of the process) and the set of handles given out, by which the export frame
// tells a handle of its own from any other pointer.
//
// Sessions are made only while no other call runs, so lookups need no lock.
#pragma once

#include "frame/user_session.h"

namespace brisolt {

int CreateInstance(void** handle, const char* customerId);

// The session behind a handle that this library gave out, or null.
CUserSession* SessionOfHandle(const void* handle);

}  // namespace brisolt
