// Connections refused on purpose, for the retry of an exchange whose connection could not be
// made. On POSIX the test program defines connect() itself (refused_connections_posix.cpp), and
// libcurl calls that definition, since the program comes first in the lookup scope; on Windows
// wininet.dll's import of connect() is pointed at the program's (refused_connections_win32.cpp).
// While armed, the first attempt to each address of one port is refused as a closed port
// refuses it; later attempts connect as usual.
#pragma once

#include <chrono>
#include <cstddef>

namespace brisolt::test {

// Arms the refusals for `port`; the first one holds the caller for `holdFirst` before it
// comes, as a connection that takes its time to fail.
void RefuseFirstConnections(unsigned port, std::chrono::milliseconds holdFirst = {});
// Disarms, and gives how many attempts were refused since the last arming.
int StopRefusing();

// For the platform's interception: called before each connection attempt with the port and the
// bytes of the address; true when the attempt is to be refused. The first refusal waits its
// hold before it returns.
bool RefusesConnection(unsigned port, const void* address, std::size_t length);
// Puts the interception in place (once; nothing to do where the program's own connect() is
// linked in).
void InterceptConnections();

// Arms on construction, disarms at the end of the scope.
class RefusedFirstConnections {
 public:
  explicit RefusedFirstConnections(unsigned port, std::chrono::milliseconds holdFirst = {}) {
    RefuseFirstConnections(port, holdFirst);
  }
  ~RefusedFirstConnections() { StopRefusing(); }
  RefusedFirstConnections(const RefusedFirstConnections&) = delete;
  RefusedFirstConnections& operator=(const RefusedFirstConnections&) = delete;
};

}  // namespace brisolt::test
