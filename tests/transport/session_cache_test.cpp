// The process-wide TLS session cache on POSIX, held to its rules without a server: one session
// per host name (in any case) and port, the least recently stored given up first, bounds on a
// session's size and age, and no session kept across a change of the trust anchors.
#include "platform/posix/tls_session_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace brisolt::test {
namespace {

using platform::SessionCache;
using platform::SessionScope;
using platform::TrustStamp;
using Clock = SessionCache::Clock;

TrustStamp Anchors(int bundle, int directory = 1) {
  TrustStamp stamp;
  stamp.bundle.inode = static_cast<ino_t>(bundle);
  stamp.bundle.size = 100;
  stamp.directory.inode = static_cast<ino_t>(directory);
  stamp.directory.size = 10;
  return stamp;
}

SessionScope Scope(const std::string& host, unsigned port = 443, const TrustStamp& trust = Anchors(1)) {
  return SessionScope{host, port, trust};
}

std::string Found(SessionCache& cache, const SessionScope& scope, Clock::time_point now = Clock::now()) {
  const SecretText bytes = cache.Find(scope, now);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SessionCacheTest, OneSessionPerHostNameInAnyCaseAndPort) {
  SessionCache cache;
  Found(cache, Scope("localhost"));  // every exchange looks before it stores
  cache.Store(Scope("Gateway.Example.COM"), "first");

  const struct {
    const char* host;
    unsigned port;
    const char* expected;
  } cases[] = {
      {"gateway.example.com", 443, "first"},
      {"GATEWAY.EXAMPLE.COM", 443, "first"},
      {"gateway.example.com", 8443, ""},
      {"query.example.com", 443, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(cache, Scope(c.host, c.port)), c.expected) << c.host << ":" << c.port;

  // The host's next session replaces the kept one, whatever case its name is written in.
  cache.Store(Scope("gateway.example.com"), "second");
  EXPECT_EQ(Found(cache, Scope("GATEWAY.example.com")), "second");
}

TEST(SessionCacheTest, TheLeastRecentlyStoredIsGivenUpFirst) {
  SessionCache cache;
  const auto host = [](std::size_t i) { return "host" + std::to_string(i) + ".example.com"; };
  Found(cache, Scope(host(0)));
  for (std::size_t i = 0; i < SessionCache::kMostSessions; ++i) cache.Store(Scope(host(i)), "session " + host(i));
  cache.Store(Scope(host(0)), "again " + host(0));  // the oldest stored anew: now the most recent
  // Looking a session up does not make it recent: only storing does.
  EXPECT_EQ(Found(cache, Scope(host(1))), "session " + host(1));

  const std::size_t newcomer = SessionCache::kMostSessions;
  cache.Store(Scope(host(newcomer)), "session " + host(newcomer));

  EXPECT_EQ(Found(cache, Scope(host(1))), "") << "the least recently stored is the one given up";
  EXPECT_EQ(Found(cache, Scope(host(0))), "again " + host(0));
  for (std::size_t i = 2; i <= newcomer; ++i) EXPECT_EQ(Found(cache, Scope(host(i))), "session " + host(i)) << i;
}

TEST(SessionCacheTest, ASessionOverTheSizeBoundIsNotKept) {
  SessionCache cache;
  Found(cache, Scope("localhost"));
  // A session carries the server's certificate: one of about 20 KiB makes a session too big.
  const std::string big(20 * 1024, 'c');
  cache.Store(Scope("big.example.com"), big);
  EXPECT_EQ(Found(cache, Scope("big.example.com")), "");

  const std::string atTheBound(SessionCache::kMostSessionBytes, 'b');
  cache.Store(Scope("bound.example.com"), atTheBound);
  EXPECT_EQ(Found(cache, Scope("bound.example.com")), atTheBound);
}

TEST(SessionCacheTest, ASessionIsDroppedAtItsAge) {
  SessionCache cache;
  const Clock::time_point start = Clock::now();
  Found(cache, Scope("localhost"), start);
  cache.Store(Scope("gateway.example.com"), "kept", start);
  cache.Store(Scope("query.example.com"), "kept too", start + std::chrono::minutes(30));

  const Clock::time_point nearlyAged = start + SessionCache::kMostSessionAge - std::chrono::seconds(1);
  EXPECT_EQ(Found(cache, Scope("gateway.example.com"), nearlyAged), "kept");
  const Clock::time_point aged = start + SessionCache::kMostSessionAge + std::chrono::seconds(1);
  EXPECT_EQ(Found(cache, Scope("gateway.example.com"), aged), "");
  EXPECT_EQ(Found(cache, Scope("query.example.com"), aged), "kept too");
}

TEST(SessionCacheTest, NoSessionOutlivesAChangeOfTheAnchors) {
  const struct {
    const char* change;
    TrustStamp after;
  } cases[] = {{"bundle", Anchors(2, 1)}, {"directory", Anchors(1, 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    SessionCache cache;
    Found(cache, Scope("localhost"));
    cache.Store(Scope("gateway.example.com"), "verified under the old anchors");

    EXPECT_EQ(Found(cache, Scope("gateway.example.com", 443, c.after)), "");
    // An exchange that began under the old anchors ends after the change: its session is not
    // kept for the exchanges that follow.
    cache.Store(Scope("gateway.example.com"), "learnt late under the old anchors");
    EXPECT_EQ(Found(cache, Scope("gateway.example.com", 443, c.after)), "");

    cache.Store(Scope("gateway.example.com", 443, c.after), "under the new anchors");
    EXPECT_EQ(Found(cache, Scope("gateway.example.com", 443, c.after)), "under the new anchors");
  }
}

}  // namespace
}  // namespace brisolt::test
