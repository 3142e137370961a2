// connect() for the test program: refuses what refused_connections.h arms, and hands every
// other call to the C library's connect.
#include "refused_connections.h"

#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace brisolt::test {
namespace {

struct Refusals {
  std::mutex mutex;
  bool armed = false;
  unsigned port = 0;
  std::chrono::milliseconds holdFirst{0};
  std::set<std::string> refusedAddresses;  // the address bytes, port included
  int refused = 0;
};

Refusals& State() {
  static Refusals refusals;
  return refusals;
}

unsigned PortOf(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

// Whether this attempt is refused; the first refusal waits before it answers.
bool Refuses(const sockaddr* address, socklen_t length) {
  Refusals& state = State();
  std::chrono::milliseconds hold{0};
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.armed || PortOf(address, length) != state.port) return false;
    std::string bytes(reinterpret_cast<const char*>(address), length);
    if (!state.refusedAddresses.insert(std::move(bytes)).second) return false;
    if (state.refused++ == 0) hold = state.holdFirst;
  }
  std::this_thread::sleep_for(hold);
  return true;
}

}  // namespace

void RefuseFirstConnections(unsigned port, std::chrono::milliseconds holdFirst) {
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = true;
  state.port = port;
  state.holdFirst = holdFirst;
  state.refusedAddresses.clear();
  state.refused = 0;
}

int StopRefusing() {
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = false;
  return state.refused;
}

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
