// One HTTP(S) POST exchange on the system's internet client.
#pragma once

#include <string>

namespace brisolt::platform {

struct ExchangeTarget {
  bool secure;        // TLS with full server-certificate verification
  std::string host;   // host name without the port
  unsigned port;
  std::string path;   // from the first "/" on, query included
};

// Posts `body` byte for byte with the one header "Content-Type: application/json" as HTTP/1.0,
// follows no redirect, accepts status 200 only and returns the answer's bytes as read (each
// 4096-byte chunk up to its first NUL byte). Every failure of the exchange (connection, TLS,
// status, memory) gives the empty text; nothing is thrown. All handles are closed on return.
std::string PostExchange(const ExchangeTarget& target, const std::string& body);

// Bounds of one exchange. The defaults are those of the Windows internet client; tests may
// shorten them.
struct ExchangeTimeouts {
  long connectMs = 60000;  // connection and TLS handshake
  long idleMs = 30000;     // no data received for this long ends the exchange
};
void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts);

}  // namespace brisolt::platform
