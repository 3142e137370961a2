// TLS sessions on POSIX are kept process-wide, as the Windows TLS stack keeps them: a later
// exchange to the same host name and port resumes the session of an earlier one, on TLS 1.2
// (from a server that keeps session IDs, and from one that resumes only from its session
// tickets, as nginx does by default) and on TLS 1.3. Another host name or port starts afresh, and a server that cannot resume gets a
// full handshake, verified in full. The gateway reports each handshake it completed.
#include <string>
#include <thread>
#include <vector>

#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

const char kAnswer[] = "{\"Code\":\"000\"}";

class SessionResumptionTest : public GatewayExchangeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static std::string PostTo(const std::string& host, Service service) {
    return HttpTransport().Post("https://" + host + ":" + std::to_string(static_cast<unsigned>(service)) +
                                    "/Gateway/GatewayText.ashx",
                                "{}");
  }

  // The handshakes seen so far, as "resumed" or "full" each, in order.
  static std::vector<std::string> Handshakes() {
    std::vector<std::string> seen;
    for (const RecordedConnection& connection : gateway().Connections())
      seen.push_back(connection.tlsVersion.empty() ? "none" : connection.resumed ? "resumed" : "full");
    return seen;
  }
  using Seen = std::vector<std::string>;
};

TEST_P(SessionResumptionTest, LaterExchangesToTheSameHostResume) {
  gateway().SetTlsVersions(Service::Gateway, GetParam());
  for (int i = 0; i < 3; ++i) gateway().Answer(Service::Gateway, kAnswer);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(Service::Gateway), kAnswer) << i;

  EXPECT_EQ(Handshakes(), (Seen{"full", "resumed", "resumed"})) << ConnectionsText();
  const std::string version = "TLSv" + std::string(GetParam()).substr(0, 3);
  for (const RecordedConnection& connection : gateway().Connections()) EXPECT_EQ(connection.tlsVersion, version);
}

TEST_P(SessionResumptionTest, AnotherHostNameOrPortStartsAfresh) {
  // The ports share one server certificate and one server context, so the server itself
  // would resume a session of the other port: the client must not offer it.
  gateway().SetTlsVersions(Service::Gateway, GetParam());
  gateway().SetTlsVersions(Service::Query, GetParam());
  for (int i = 0; i < 3; ++i) gateway().Answer(Service::Gateway, kAnswer);
  gateway().Answer(Service::Query, kAnswer);

  EXPECT_EQ(PostTo("localhost", Service::Gateway), kAnswer);
  EXPECT_EQ(PostTo("127.0.0.1", Service::Gateway), kAnswer);  // same server, another name
  EXPECT_EQ(PostTo("localhost", Service::Query), kAnswer);    // same name, another port
  EXPECT_EQ(PostTo("localhost", Service::Gateway), kAnswer);  // the first session is still kept

  EXPECT_EQ(Handshakes(), (Seen{"full", "full", "full", "resumed"})) << ConnectionsText();
}

TEST_P(SessionResumptionTest, AServerThatNoLongerVerifiesIsRefusedDespiteACachedSession) {
  const char* personas[] = {"wrong-host", "unknown-ca", "expired", "self-signed"};
  for (const char* persona : personas) {
    SCOPED_TRACE(persona);
    gateway().Reset();
    gateway().SetTlsVersions(Service::Gateway, GetParam());
    gateway().Answer(Service::Gateway, kAnswer);
    gateway().Answer(Service::Gateway, kAnswer);
    ASSERT_EQ(Post(Service::Gateway), kAnswer);  // a session for localhost:28443 is kept now

    // Another server on the same name and port: it cannot resume, and its certificate is
    // checked as on any first connection.
    gateway().SetPersona(Service::Gateway, persona);
    EXPECT_EQ(Post(Service::Gateway), "");
    EXPECT_EQ(gateway().Requests().size(), 1u) << "a request went to a server that was not verified";

    gateway().SetPersona(Service::Gateway, "good");
    EXPECT_EQ(Post(Service::Gateway), kAnswer);
    const auto connections = gateway().Connections();
    ASSERT_EQ(connections.size(), 3u) << ConnectionsText();
    EXPECT_FALSE(connections[1].resumed) << ConnectionsText();
  }
}

TEST_P(SessionResumptionTest, ExchangesOnSeveralThreadsShareTheSessions) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 4;
  gateway().SetTlsVersions(Service::Gateway, GetParam());
  for (int i = 0; i < kThreads * kRounds + 1; ++i) gateway().Answer(Service::Gateway, kAnswer);

  std::vector<std::thread> threads;
  std::vector<int> answered(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&answered, t] {
      for (int round = 0; round < kRounds; ++round)
        if (HttpTransport().Post(ServiceUrl(Service::Gateway), "{}") == kAnswer) ++answered[t];
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(answered[t], kRounds) << "thread " << t;

  // Which of the threads' exchanges resumed is the scheduler's choice; one after them all does.
  EXPECT_EQ(Post(Service::Gateway), kAnswer);
  EXPECT_EQ(Handshakes().back(), "resumed") << ConnectionsText();
}

INSTANTIATE_TEST_SUITE_P(TlsVersions, SessionResumptionTest, ::testing::Values("1.2", "1.2-tickets", "1.3"),
                         [](const ::testing::TestParamInfo<const char*>& versions) {
                           const std::string name = versions.param;
                           return name == "1.2" ? "Tls12" : name == "1.2-tickets" ? "Tls12Tickets" : "Tls13";
                         });

}  // namespace
}  // namespace brisolt::test
