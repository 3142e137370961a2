// A slow link in user space: the service port's end of a connection relays every byte through
// a socket pair to the server, each direction later by a fixed one-way delay. No privileges and
// no kernel queueing discipline are needed, so tests and benchmarks can measure round trips on
// any machine.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "wire_stream.h"

namespace brisolt::test_gateway {

class DelayingRelay {
 public:
  // Relays `client` with `delay` each way; null when the socket pair cannot be made. The
  // connection counts as opened when it was accepted: on a real link of that delay the client
  // would send its first byte one round trip later, after the TCP handshake, so bytes from the
  // client reach the server no earlier than three one-way delays after the accept. A pump that
  // hears nothing either way for `idleLimit` ends, as does every pump once `stopping` is set.
  static std::unique_ptr<DelayingRelay> Start(Socket client, std::chrono::milliseconds delay,
                                              std::chrono::seconds idleLimit, const std::atomic<bool>& stopping);
  // Waits for both directions to end: the server's end must be closed (or the client gone).
  ~DelayingRelay();
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  // The server's end of the pair, to be served like an accepted socket; taken once.
  Socket TakeServerSide();

 private:
  DelayingRelay(Socket client, Socket relayEnd, Socket serverEnd);

  Socket client_;
  Socket relayEnd_;
  Socket serverEnd_;
  std::thread toServer_;
  std::thread toClient_;
};

}  // namespace brisolt::test_gateway
