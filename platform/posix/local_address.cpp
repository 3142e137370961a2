// The local IPv4 address on POSIX: the first address of an interface that is up and not a
// loopback, else a loopback address.
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

namespace brisolt::platform {

std::string GetClientIP() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::runtime_error("getifaddrs(), errno: " + std::to_string(errno));
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::string loopback;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) == 0) return text;
    if (loopback.empty()) loopback = text;
  }
  if (loopback.empty()) throw std::runtime_error("no IPv4 address on this host");
  return loopback;
}

}  // namespace brisolt::platform
