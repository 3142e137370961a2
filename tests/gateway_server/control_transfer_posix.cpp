/*
 * Performs one request over a blocking POSIX socket: connect, send the whole request, then collect
 * bytes until the peer closes. Each failing step returns false with the reason, and Descriptor
 * closes the socket on whichever path leaves the function.
 */
#include "control_transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisolt::test::control {
namespace {

// Sole owner of a descriptor; copying is deleted because two owners would close the same number
// twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool Transfer(unsigned port, const std::string& request, int timeoutSeconds, std::string& response,
              std::string& error) {
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) {
    error = std::strerror(errno);
    return false;
  }
  timeval limit{};
  limit.tv_sec = timeoutSeconds;
  // These limits bound each blocking call, not the exchange as a whole. A recv that runs out of
  // time returns -1 and ends in the error path below.
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = std::string("connect: ") + std::strerror(errno);
    return false;
  }
  for (std::size_t at = 0; at < request.size();) {
    // send may take only part of the data, hence the loop over `at`. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that would kill the test process.
    const ssize_t sent = send(socket.get(), request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) {
      error = std::string("send: ") + std::strerror(errno);
      return false;
    }
    at += static_cast<std::size_t>(sent);
  }
  response.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = recv(socket.get(), chunk, sizeof chunk, 0);
    // The close is the only end marker, as no Content-Length is read, so the request has to make
    // the server close the connection afterwards.
    if (got == 0) return true;
    if (got < 0) {
      error = std::string("recv: ") + std::strerror(errno);
      return false;
    }
    response.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace brisolt::test::control
