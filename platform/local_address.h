// The local host's IPv4 address.
#pragma once

#include <string>

namespace brisolt::platform {

// The local IPv4 address in dotted decimal form. Throws std::runtime_error("could not find a
// usable WinSock DLL") or another std::runtime_error when none can be had.
std::string GetClientIP();

}  // namespace brisolt::platform
