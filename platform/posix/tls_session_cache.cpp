#include "platform/posix/tls_session_cache.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <new>
#include <utility>

namespace brisolt::platform {
namespace {

std::string KeyOf(const SessionScope& scope) {
  std::string key = scope.host;
  // Host names are ASCII (the exchange lets nothing else through): folded without the locale.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key + ":" + std::to_string(scope.port);
}

// Room is kept in steps of this much, so that the next session of the host, a few bytes longer
// or shorter, fits where the last one was.
constexpr std::size_t kSessionRoom = 1024;

// Overwrites the whole buffer, past the text's end included, and leaves the text empty.
void Wipe(SecretText& text) noexcept {
  OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

}  // namespace

SecretText SessionCache::Find(const SessionScope& scope, Clock::time_point now) {
  const std::string key = KeyOf(scope);
  std::lock_guard<std::mutex> lock(mutex_);
  FollowTrust(scope.trust);
  DropOlderThan(now - kMostSessionAge);
  for (const Entry& entry : entries_)
    if (entry.key == key) return entry.bytes;
  return {};
}

void SessionCache::Store(const SessionScope& scope, std::string_view bytes, Clock::time_point now) {
  if (bytes.empty() || bytes.size() > kMostSessionBytes) return;
  std::string key = KeyOf(scope);
  std::lock_guard<std::mutex> lock(mutex_);
  // A session learnt under anchors that have been replaced meanwhile is not kept.
  if (closed_ || !haveTrust_ || !SameTrust(trust_, scope.trust)) return;
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
  if (found != entries_.end()) {
    // A host's session is replaced by every exchange with it: in place, so that a steady run of
    // exchanges allocates nothing here, and wiped first, so that no byte of the old one stays
    // behind a shorter new one.
    Wipe(found->bytes);
    found->bytes.assign(bytes);
    found->stored = now;
    entries_.splice(entries_.begin(), entries_, found);
    return;
  }
  SecretText kept;
  kept.reserve(std::min(kMostSessionBytes, (bytes.size() / kSessionRoom + 1) * kSessionRoom));
  kept.assign(bytes);
  entries_.push_front(Entry{std::move(key), std::move(kept), now});
  if (entries_.size() > kMostSessions) entries_.pop_back();
}

void SessionCache::Close() noexcept {
  std::list<Entry> kept;
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  kept.swap(entries_);
}

void SessionCache::FollowTrust(const TrustStamp& trust) {
  if (haveTrust_ && SameTrust(trust_, trust)) return;
  entries_.clear();
  trust_ = trust;
  haveTrust_ = !closed_;
}

void SessionCache::DropOlderThan(Clock::time_point oldest) {
  entries_.remove_if([&](const Entry& entry) { return entry.stored < oldest; });
}

namespace {

// Empties the cache when the library is unloaded or the process ends.
struct CacheCloser {
  explicit CacheCloser(SessionCache& closing) : cache(closing) {}
  ~CacheCloser() { cache.Close(); }
  SessionCache& cache;
};

// The cache itself is never destroyed: an exchange on another thread may still store a session
// while the process ends.
SessionCache& Cache() {
  alignas(SessionCache) static unsigned char storage[sizeof(SessionCache)];
  static SessionCache* cache = new (storage) SessionCache;
  static CacheCloser closer(*cache);
  return *cache;
}

// Where a connection's context carries its scope; -1 when OpenSSL could not give an index.
int ScopeIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

const SessionScope* ScopeOf(const SSL* ssl) {
  const int index = ScopeIndex();
  if (index < 0) return nullptr;
  return static_cast<const SessionScope*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), index));
}

// A session the server issued: kept as its encoding. OpenSSL keeps its own reference.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
  try {
    const SessionScope* scope = ScopeOf(ssl);
    if (scope == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
    const int size = i2d_SSL_SESSION(session, nullptr);
    if (size <= 0) return 0;
    SecretText bytes(static_cast<std::size_t>(size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    if (i2d_SSL_SESSION(session, &out) != size) return 0;
    Cache().Store(*scope, bytes);
  } catch (...) {
  }
  return 0;
}

// Before the connection's first handshake message is written: offer the kept session of the
// host name and port, decoded into an object of this connection's own. libcurl makes the
// connection from the context only after its context callback, so this is the first moment
// the connection itself is at hand; the object behind the pointer is not const.
void OnHandshakeState(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_in_before(ssl) != 1) return;
  try {
    const SessionScope* scope = ScopeOf(ssl);
    if (scope == nullptr) return;
    const SecretText bytes = Cache().Find(*scope);
    if (bytes.empty()) return;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    SSL_SESSION* session = d2i_SSL_SESSION(nullptr, &in, static_cast<long>(bytes.size()));
    if (session == nullptr) return;
    SSL_set_session(const_cast<SSL*>(ssl), session);
    SSL_SESSION_free(session);
  } catch (...) {
  }
}

}  // namespace

bool ResumeSessionsOf(SSL_CTX* context, const SessionScope* scope) {
  const int index = ScopeIndex();
  if (index < 0 || SSL_CTX_set_ex_data(context, index, const_cast<SessionScope*>(scope)) != 1) return false;
  // The client side of the cache without OpenSSL's own store: sessions are announced to
  // OnNewSession and live on only as the bytes kept there.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL);
  SSL_CTX_sess_set_new_cb(context, OnNewSession);
  SSL_CTX_set_info_callback(context, OnHandshakeState);
  return true;
}

}  // namespace brisolt::platform
