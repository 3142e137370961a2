// How an exchange fails: a server certificate that does not verify, a connection that cannot be
// made, a server that breaks off or falls silent. Each gives the empty text (or, for a body cut
// short, what had been read), and a failed verification is never tried again.
#include <chrono>
#include <string>

#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

using FailureTest = GatewayExchangeTest;

// Connections one failed exchange may open. Wine's WinINet tries a handshake that failed
// without a certificate error once more by itself (the plain-HTTP persona sees two connections
// whether or not the exchange retries); libcurl never retries a failed handshake.
#ifdef _WIN32
constexpr std::size_t kMostAttempts = 2;
#else
constexpr std::size_t kMostAttempts = 1;
#endif

TEST_F(FailureTest, AServerThatDoesNotVerifyGetsOneAttemptAndNoRequest) {
  const char* personas[] = {"wrong-host", "unknown-ca", "expired", "not-yet-valid", "self-signed", "plain-http"};
  for (const char* persona : personas) {
    SCOPED_TRACE(persona);
    gateway().Reset();
    gateway().SetPersona(Service::Gateway, persona);
    gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");

    EXPECT_EQ(Post(Service::Gateway), "");
    // No request got through: nothing was sent again without checking.
    const auto connections = gateway().Connections();
    ASSERT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), kMostAttempts) << ConnectionsText();
    for (const auto& connection : connections) EXPECT_EQ(connection.persona, persona);
    EXPECT_TRUE(gateway().Requests().empty());

    // The same server with its good certificate is answered: the failure was the certificate.
    gateway().SetPersona(Service::Gateway, "good");
    EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  }
}

TEST_F(FailureTest, APortNobodyListensOnGivesNothing) {
  // 28449 belongs to no service of the test build and nothing listens there.
  EXPECT_EQ(HttpTransport().Post("https://localhost:28449/Gateway/GatewayText.ashx", "{}"), "");
  EXPECT_EQ(HttpTransport().Post("https://127.0.0.1:28449/Gateway/GatewayText.ashx", "{}"), "");
}

TEST_F(FailureTest, AConnectionClosedBeforeTheBodyGivesNothing) {
  ScriptedAnswer answer;
  answer.body = "{\"Code\":\"000\"}";
  answer.behaviour = "close-before-body";
  gateway().Enqueue(Service::Gateway, answer);
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_EQ(gateway().Requests().size(), 1u);
}

// A read that fails keeps what was read before it: the server resets the connection after half
// the body, once that half has reached the client and the client has taken it from its socket.
// The read that meets the reset may fail with the bytes it had (the Windows client's reads of
// 4096 bytes do, when the reset is seen before the read returns); every read before it is kept.
TEST_F(FailureTest, AResetInTheMiddleOfTheBodyKeepsWhatWasRead) {
  constexpr std::size_t kHalf = 20000;
  ScriptedAnswer answer;
  answer.body = std::string(kHalf, 'a') + std::string(kHalf, 'z');
  answer.behaviour = "reset-mid-body";
  gateway().Enqueue(Service::Gateway, answer);
  const std::string got = platform::PostExchange(SecureTarget(Service::Gateway), "{}");
  EXPECT_GT(got.size(), kHalf - 4096) << "more than the last read was lost";
  EXPECT_LE(got.size(), kHalf);
  EXPECT_TRUE(got == std::string(got.size(), 'a')) << "not the start of the first half";
  EXPECT_EQ(gateway().Requests().size(), 1u);
}

// The silent server holds a connection for 20 s before it lets go. With the bounds shortened to
// 1 s, the client must leave well before that (the no-data bound, counted in whole seconds,
// ends a silent exchange after about 3 s): the limit below is the bound with a wide margin
// (a retried connection, a slow machine), not a speed figure.
constexpr auto kWellWithinTheHold = std::chrono::seconds(10);

TEST_F(FailureTest, AServerThatNeverAnswersIsLeftAfterTheIdleBound) {
  ShortenTimeouts();
  ScriptedAnswer answer;
  answer.behaviour = "silent";
  gateway().Enqueue(Service::Gateway, answer);
  const auto start = std::chrono::steady_clock::now();
  const std::string got = Post(Service::Gateway);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, "");
  EXPECT_LT(took, kWellWithinTheHold) << "the no-data bound did not end the exchange";
  EXPECT_EQ(gateway().Requests().size(), 1u) << ConnectionsText();
}

TEST_F(FailureTest, AServerThatNeverCompletesTheHandshakeIsLeftAfterTheConnectBound) {
  ShortenTimeouts();
  gateway().SetPersona(Service::Gateway, "silent");
  const auto start = std::chrono::steady_clock::now();
  const std::string got = Post(Service::Gateway);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, "");
  EXPECT_LT(took, kWellWithinTheHold) << "the connect bound did not end the exchange";
  EXPECT_LE(gateway().Connections().size(), kMostAttempts) << ConnectionsText();
  EXPECT_TRUE(gateway().Requests().empty());
}

TEST_F(FailureTest, ATargetThatIsNotAPlainHostNameIsRefusedBeforeAnyConnection) {
  const platform::ExchangeTarget targets[] = {
      {true, "usr@localhost", 28443, "/Gateway/GatewayText.ashx"},
      {true, "localhost:28444", 28443, "/Gateway/GatewayText.ashx"},
      {true, "", 28443, "/Gateway/GatewayText.ashx"},
      {true, "localhost", 0, "/Gateway/GatewayText.ashx"},
      {true, "localhost", 70000, "/Gateway/GatewayText.ashx"},
  };
  gateway().Answer(Service::Gateway, "{}");
  gateway().Answer(Service::GatewayTest, "{}");
  for (const auto& target : targets) {
    SCOPED_TRACE(target.host + " " + std::to_string(target.port));
    EXPECT_EQ(platform::PostExchange(target, "{}"), "");
  }
  EXPECT_TRUE(gateway().Connections().empty());
}

}  // namespace
}  // namespace brisolt::test
