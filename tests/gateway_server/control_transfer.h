// One request on the test gateway's control port: the client side of the plain HTTP exchange,
// over the platform's sockets (the control client also runs in Windows test programs).
#pragma once

#include <string>

namespace brisolt::test::control {

// Connects to 127.0.0.1:`port`, sends `request` whole and reads until the server closes.
// False with `error` set when the connection or a transfer fails or exceeds `timeoutSeconds`.
bool Transfer(unsigned port, const std::string& request, int timeoutSeconds, std::string& response,
              std::string& error);

}  // namespace brisolt::test::control
