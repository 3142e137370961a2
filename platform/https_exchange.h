// One HTTP(S) POST exchange on the system's internet client.
#pragma once

#include <string>

namespace brisolt::platform {

struct ExchangeTarget {
  bool secure = true;  // TLS with full server-certificate verification
  std::string host;    // host name without the port
  unsigned port = 0;   // 1 to 65535; anything else fails the exchange
  std::string path;    // from the first "/" on, query included
  std::string user;      // credentials that answer a server's authentication challenge,
  std::string password;  // on the secure path only
};

// Posts `body` byte for byte with the one header "Content-Type: application/json" as HTTP/1.0,
// follows no redirect, accepts status 200 only and returns the answer's bytes as read: the body
// in successive 4096-byte reads, each kept up to its first NUL byte. A read that fails after a
// 200 (connection closed or reset mid-body, no data within the idle bound) ends the answer and
// keeps what was read. Every other failure of the exchange (connection, TLS, status, memory)
// gives the empty text; nothing is thrown. A connection that cannot be made is tried once more
// on the secure path, nothing else is retried. The target's credentials answer a server's
// authentication challenge on the secure path only, never pre-emptively. All
// handles are closed on return.
std::string PostExchange(const ExchangeTarget& target, const std::string& body);

// Bounds of one exchange. The defaults are those of the Windows internet client; tests may
// shorten them. Process-wide; exchanges started afterwards use them.
struct ExchangeTimeouts {
  long connectMs = 60000;  // connection and TLS handshake
  long idleMs = 30000;     // no data received for this long ends the exchange (POSIX: whole seconds, rounded up)
};
void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts);

}  // namespace brisolt::platform
