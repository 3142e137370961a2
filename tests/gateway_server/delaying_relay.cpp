#include "delaying_relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <deque>
#include <string>

namespace brisolt::test_gateway {
namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::string bytes;  // empty: the end of the stream
};

bool SendAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += static_cast<std::size_t>(sent);
  }
  return true;
}

// Moves bytes from `from` to `to`, each piece `delay` after it was read (and no earlier than
// `notBefore` plus the delay), the end of the stream included. A failure either way shuts both
// sockets down, which ends the other direction's pump as well.
void Pump(int from, int to, std::chrono::milliseconds delay, Clock::time_point notBefore,
          std::chrono::seconds idleLimit, const std::atomic<bool>& stopping) {
  std::deque<Piece> pending;
  bool reading = true;
  Clock::time_point heard = Clock::now();
  char buffer[65536];
  const auto fail = [&] {
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
  };
  while (!stopping.load()) {
    Clock::time_point now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
      const Piece piece = std::move(pending.front());
      pending.pop_front();
      if (piece.bytes.empty()) {
        shutdown(to, SHUT_WR);
        return;
      }
      if (!SendAll(to, piece.bytes)) return fail();
      now = Clock::now();
    }
    if (!reading && pending.empty()) return;
    if (reading && now - heard > idleLimit) return fail();
    // Wake for the next piece that falls due, and in any case soon enough to see `stopping`.
    auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(100));
    if (!pending.empty()) wait = std::min(wait, std::chrono::nanoseconds(pending.front().due - now));
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    pollfd watch{from, POLLIN, 0};
    const int ready = ppoll(&watch, reading ? 1 : 0, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return fail();
    if (ready <= 0) continue;
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail();
    now = Clock::now();
    heard = now;
    const Clock::time_point due = std::max(now, notBefore) + delay;
    if (got == 0) {
      reading = false;
      pending.push_back({due, std::string()});
    } else {
      pending.push_back({due, std::string(buffer, static_cast<std::size_t>(got))});
    }
  }
  fail();
}

}  // namespace

DelayingRelay::DelayingRelay(Socket client, Socket relayEnd, Socket serverEnd)
    : client_(std::move(client)), relayEnd_(std::move(relayEnd)), serverEnd_(std::move(serverEnd)) {}

std::unique_ptr<DelayingRelay> DelayingRelay::Start(Socket client, std::chrono::milliseconds delay,
                                                    std::chrono::seconds idleLimit,
                                                    const std::atomic<bool>& stopping) {
  const Clock::time_point accepted = Clock::now();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  // Pieces leave as they fall due, not held back for the acknowledgement of the one before.
  const int yes = 1;
  setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  std::unique_ptr<DelayingRelay> relay(new DelayingRelay(std::move(client), Socket(pair[0]), Socket(pair[1])));
  const int clientFd = relay->client_.fd();
  const int relayFd = relay->relayEnd_.fd();
  const Clock::time_point firstByte = accepted + 2 * delay;
  relay->toServer_ = std::thread([=, &stopping] { Pump(clientFd, relayFd, delay, firstByte, idleLimit, stopping); });
  relay->toClient_ = std::thread([=, &stopping] { Pump(relayFd, clientFd, delay, accepted, idleLimit, stopping); });
  return relay;
}

DelayingRelay::~DelayingRelay() {
  if (toServer_.joinable()) toServer_.join();
  if (toClient_.joinable()) toClient_.join();
}

Socket DelayingRelay::TakeServerSide() { return std::move(serverEnd_); }

}  // namespace brisolt::test_gateway
