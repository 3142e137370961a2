// The TLS sessions of the secure exchanges on POSIX, kept process-wide so that a later exchange
// to the same host name and port resumes the session of an earlier one, as the Windows TLS stack
// does for every program on its own. A resumed handshake saves a round trip on TLS 1.2, and the
// server's certificate chain and its verification on every version.
//
// Sessions are kept as their encoded bytes, and each connection decodes a session object of its
// own: an OpenSSL session object offered by several connections at once is read and replaced
// under them from several threads. The bytes hold the session's master secret, so every buffer
// that holds them is wiped before it goes back to the heap.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/posix/trust_store.h"
#include "platform/secret_text.h"

namespace brisolt::platform {

// What one exchange's connection resumes and stores: the sessions of its host name and port,
// learnt under the trust anchors it was given.
struct SessionScope {
  std::string host;  // compared without regard to case
  unsigned port = 0;
  TrustStamp trust;  // the bundle and directory the exchange's anchors were parsed from
};

// The kept sessions, one per host name and port, the latest the server issued. At most
// kMostSessions are kept (the library talks to two or three hosts), each of at most
// kMostSessionBytes (a session carries the server's certificate), the least recently stored
// given up first. A session is kept for kMostSessionAge at most: the server's certificate was
// verified when the session began, and a session resumed again and again would otherwise stand
// for that verification for as long as the process runs.
class SessionCache {
 public:
  static constexpr std::size_t kMostSessions = 16;
  static constexpr std::size_t kMostSessionBytes = 16 * 1024;
  static constexpr std::chrono::seconds kMostSessionAge{2 * 60 * 60};
  using Clock = std::chrono::steady_clock;

  // The session kept for the scope's host name and port, or the empty text. A scope with other
  // anchors than the kept sessions were learnt under drops them all first.
  SecretText Find(const SessionScope& scope, Clock::time_point now = Clock::now());

  // Keeps `bytes` as the session of the scope's host name and port, replacing the one kept. Not
  // kept: a session over kMostSessionBytes, and one learnt under anchors that have been replaced
  // since (a Find with other anchors came in between).
  void Store(const SessionScope& scope, std::string_view bytes, Clock::time_point now = Clock::now());

  // At unload or the end of the process; later exchanges run without resumption.
  void Close() noexcept;

 private:
  struct Entry {
    std::string key;
    SecretText bytes;
    Clock::time_point stored;
  };

  void FollowTrust(const TrustStamp& trust);
  void DropOlderThan(Clock::time_point oldest);

  std::mutex mutex_;
  std::list<Entry> entries_;  // the most recently stored first
  TrustStamp trust_;
  bool haveTrust_ = false;
  bool closed_ = false;
};

// Sets up a connection's fresh context (from libcurl's CURLOPT_SSL_CTX_FUNCTION) to resume the
// scope's session and to keep the sessions the server issues. `scope` must outlive the
// connection. When the bundle is not the one the kept sessions were verified under, they are
// dropped first: a session verified under anchors that have changed since is never resumed.
// False when the context cannot carry the scope (memory); the connection then runs without
// resumption. Needs the libcurl option CURLOPT_SSL_SESSIONID_CACHE off, so that libcurl's own
// per-handle cache stays out of the way.
bool ResumeSessionsOf(SSL_CTX* context, const SessionScope* scope);

}  // namespace brisolt::platform
