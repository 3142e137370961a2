// The local host's IPv4 address.
#pragma once

#include <string>

namespace brisolt::platform {

// The local IPv4 address in dotted decimal form. Throws std::runtime_error with the failing
// system call's text when none can be had (on Windows "could not find a usable WinSock DLL"
// when WinSock cannot be started).
std::string GetClientIP();

}  // namespace brisolt::platform
