// One HTTP(S) POST exchange on the system's internet client.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace brisolt::platform {

struct ExchangeTarget {
  ExchangeTarget() = default;
  ExchangeTarget(bool isSecure, std::string hostName, unsigned portNumber, std::string pathText,
                 std::string userName = {}, std::string userPassword = {})
      : secure(isSecure), host(std::move(hostName)), port(portNumber), path(std::move(pathText)),
        user(std::move(userName)), password(std::move(userPassword)) {}

  bool secure = true;    // TLS with full server-certificate verification
  std::string host;      // host name without the port
  unsigned port = 0;     // 1 to 65535; anything else fails the exchange
  std::string path;      // from the first "/" on, query included
  std::string user;      // credentials that answer a server's authentication challenge,
  std::string password;  // on the secure path only
};

// Posts `body` byte for byte with the one header "Content-Type: application/json" as HTTP/1.0,
// follows no redirect, accepts status 200 only (any other status ends the exchange without
// reading its body) and returns the answer's bytes as read: the body in successive 4096-byte
// reads, each kept up to its first NUL byte. A read that fails after a 200 (connection closed
// or reset mid-body, no data within the idle bound) ends the answer and keeps what was read.
// A body longer than kMaxAnswerBytes (platform/answer_text.h) keeps nothing and gives the empty
// text, and so does an exchange that reaches its deadline. Every other failure of the exchange
// (connection, TLS, status, memory) gives the empty text; nothing is thrown. A connection that
// cannot be made is tried once more on the secure path, nothing else is retried. The target's
// credentials answer a server's authentication challenge on the secure path only, never
// pre-emptively. All handles are closed on return.
std::string PostExchange(const ExchangeTarget& target, std::string_view body);

// Bounds of one exchange, the same on both stacks whatever the system's own settings say.
// Connecting and the TLS handshake may take 60 s and a silence while waiting for data 30 s, the
// values the Windows internet client uses by default. The whole exchange, connection and retry
// included, ends at 120 s: room for a connection that takes its full bound and then an answer
// of the most the exchange accepts (kMaxAnswerBytes) at well under 100 KiB/s, while a server
// that keeps a call alive with a byte now and then cannot hold the caller (often the host's
// user interface thread) for longer. An exchange past its deadline gives the empty text.
constexpr long kConnectBoundMs = 60000;
constexpr long kIdleBoundMs = 30000;
constexpr long kExchangeDeadlineMs = 120000;

// Tests may shorten the bounds. Process-wide; exchanges started afterwards use them. Nothing
// but the tests calls this, so a shipped library always runs with the values above.
struct ExchangeTimeouts {
  long connectMs = kConnectBoundMs;    // connection and TLS handshake
  long idleMs = kIdleBoundMs;          // no data received for this long ends the exchange (POSIX: whole seconds, rounded up)
  long deadlineMs = kExchangeDeadlineMs;  // the whole exchange
};
void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts);

}  // namespace brisolt::platform
