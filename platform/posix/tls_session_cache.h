// The TLS sessions of the secure exchanges on POSIX, kept process-wide so that a later exchange
// to the same host name and port resumes the session of an earlier one, as the Windows TLS stack
// does for every program on its own. A resumed handshake saves a round trip on TLS 1.2, and the
// server's certificate chain and its verification on every version.
//
// Sessions are kept as their encoded bytes, and each connection decodes a session object of its
// own: an OpenSSL session object offered by several connections at once is read and replaced
// under them from several threads.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "platform/posix/trust_store.h"

namespace brisolt::platform {

// What one exchange's connection resumes and stores: the sessions of its host name and port,
// learnt under the trust anchors it was given.
struct SessionScope {
  std::string host;  // compared without regard to case
  unsigned port = 0;
  FileStamp trust;   // the bundle the exchange's anchors were parsed from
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
