// connect() for the test program: refuses what refused_connections.h arms, and hands every
// other call to the C library's connect.
#include "refused_connections.h"

#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace brisolt::test {
namespace {

unsigned PortOf(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

}  // namespace

// Whether this attempt is refused (refused_connections.h).
bool Refuses(const sockaddr* address, socklen_t length) {
  return RefusesConnection(PortOf(address, length), address, length);
}

// The program's own connect() below is what libcurl calls: nothing to put in place.
void InterceptConnections() {}

}  // namespace brisolt::test

// Seen by libcurl only when exported: the build hides the program's symbols by default.
extern "C" __attribute__((visibility("default"))) int connect(int socket, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto systemConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (brisolt::test::Refuses(address, length)) {
    errno = ECONNREFUSED;
    return -1;
  }
  return systemConnect(socket, address, length);
}
