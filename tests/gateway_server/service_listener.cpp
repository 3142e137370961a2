/*
 * Runs one accept thread per listener, which hands each connection to a worker thread and collects
 * finished workers as it goes. The worker list has no lock: the accept thread alone uses it while
 * running, and Stop touches it only after joining that thread. Both loops and waits depend on the
 * shared stopping flag being set before Stop.
 */
#include "service_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisolt::test_gateway {

ServiceListener::ServiceListener(unsigned port, GatewayState& state, const TlsPersonas& personas,
                                 ServeOptions options)
    : port_(port), state_(state), personas_(personas), options_(options) {}

ServiceListener::~ServiceListener() { Stop(); }

bool ServiceListener::Start(std::string& error) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int yes = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0) {
    // The message is built before close, which could overwrite errno.
    error = "port " + std::to_string(port_) + ": " + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Can be called again, as the destructor does after an explicit Stop: by then nothing is joinable
// and the descriptor is -1.
void ServiceListener::Stop() {
  if (acceptor_.joinable()) acceptor_.join();
  ReapFinished(true);
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void ServiceListener::AcceptLoop() {
  while (!options_.stopping->load()) {
    ReapFinished(false);
    pollfd watch{listenFd_, POLLIN, 0};
    // The 100 ms timeout lets the loop look at the stopping flag even when no client connects.
    if (poll(&watch, 1, 100) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Socket socket(fd);
    if (workers_.size() >= kMaxConnections) continue;  // closed at once
    // Shared by the worker thread and its list entry, so the flag outlives whichever lets go
    // first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, done, socket = std::move(socket)]() mutable {
      ServeConnection(std::move(socket), port_, state_, personas_, options_);
      done->store(true);
    });
    workers_.push_back({std::move(thread), std::move(done)});
  }
}

void ServiceListener::ReapFinished(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // Without `all`, only threads that have reported done are joined, so accepting is not held up
    // by a connection still being served.
    if (all || it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace brisolt::test_gateway
