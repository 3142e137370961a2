/*
 * The WinSock counterpart of the POSIX transfer: the same connect, send and read-until-close
 * sequence, with library startup first and error codes taken from WSAGetLastError. WinsockSocket
 * closes the socket on every return.
 */
#include "control_transfer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace brisolt::test::control {
namespace {

// Sole owner of a SOCKET. The type is unsigned, so validity is tested against INVALID_SOCKET and
// not with "< 0".
class WinsockSocket {
 public:
  explicit WinsockSocket(SOCKET socket) : socket_(socket) {}
  ~WinsockSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  WinsockSocket(const WinsockSocket&) = delete;
  WinsockSocket& operator=(const WinsockSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

// Call it directly after the failing function, since a later WinSock call may replace the thread's
// last error.
std::string Failure(const char* what) { return std::string(what) + ": WinSock error " + std::to_string(WSAGetLastError()); }

bool WinsockReady() {
  // Started once for the test process and never ended: other tests may use sockets too.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

bool Transfer(unsigned port, const std::string& request, int timeoutSeconds, std::string& response,
              std::string& error) {
  if (!WinsockReady()) {
    error = "WSAStartup failed";
    return false;
  }
  WinsockSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (socket.get() == INVALID_SOCKET) {
    error = Failure("socket");
    return false;
  }
  // WinSock takes these timeouts as a DWORD in milliseconds, not as a timeval: 5 seconds become
  // 5000.
  const DWORD limitMs = static_cast<DWORD>(timeoutSeconds) * 1000;
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = Failure("connect");
    return false;
  }
  for (std::size_t at = 0; at < request.size();) {
    // send takes its length as an int, so large requests go in pieces: 150000 bytes are offered as
    // 65536, 65536 and 18928 if each piece is taken whole. A shorter send merely advances `at` by
    // less.
    const std::size_t piece = request.size() - at < 65536 ? request.size() - at : 65536;
    const int sent = send(socket.get(), request.data() + at, static_cast<int>(piece), 0);
    if (sent <= 0) {
      error = Failure("send");
      return false;
    }
    at += static_cast<std::size_t>(sent);
  }
  response.clear();
  char chunk[65536];
  for (;;) {
    const int got = recv(socket.get(), chunk, sizeof chunk, 0);
    // Zero means that the server closed its side, which marks the response as complete; after an
    // error `response` may hold just a part of it.
    if (got == 0) return true;
    if (got < 0) {
      error = Failure("recv");
      return false;
    }
    response.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace brisolt::test::control
