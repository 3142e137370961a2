// The local host's IPv4 address through Windows sockets 2.2.
#include "platform/local_address.h"

#include <winsock2.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace brisolt::platform {
namespace {

const char kNoWinSock[] = "could not find a usable WinSock DLL";

// One started use of the sockets library, ended when the lookup is done, so that every call
// leaves WinSock's use count as it found it.
class WinSockSession {
 public:
  WinSockSession() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error(kNoWinSock);
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
      WSACleanup();
      throw std::runtime_error(kNoWinSock);
    }
  }
  ~WinSockSession() { WSACleanup(); }
  WinSockSession(const WinSockSession&) = delete;
  WinSockSession& operator=(const WinSockSession&) = delete;
};

}  // namespace

std::string GetClientIP() {
  WinSockSession winsock;
  // The empty name stands for the local host.
  const hostent* host = gethostbyname("");
  if (host == nullptr) {
    throw std::runtime_error("gethostbyname(), code: " + std::to_string(WSAGetLastError()));
  }
  if (host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list == nullptr ||
      host->h_addr_list[0] == nullptr) {
    throw std::runtime_error("the local host has no IPv4 address");
  }
  in_addr first;
  memcpy(&first, host->h_addr_list[0], sizeof(first));
  // inet_ntoa's buffer belongs to WinSock: copy it before the session ends.
  return std::string(inet_ntoa(first));
}

}  // namespace brisolt::platform
