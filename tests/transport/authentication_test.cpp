// The transport credentials: given only in answer to a server's challenge, and only over TLS.
#include <string>

#include "brisolt_settings.h"
#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

using AuthenticationTest = GatewayExchangeTest;

std::string TransportCredentials() {
  return std::string(settings::kTransportUser) + ":" + settings::kTransportPassword;
}

ScriptedAnswer Challenge(const std::string& credentials, const std::string& body) {
  ScriptedAnswer answer;
  answer.body = body;
  answer.behaviour = "challenge";
  answer.credentials = credentials;
  return answer;
}

// Requests that one challenged exchange sends. Wine's WinINet answers no challenge at the end of
// a request sent in parts (head, then body), as the Windows exchange sends it: the exchange then
// sends the request whole, which WinINet first sends without credentials again.
#ifdef _WIN32
constexpr std::size_t kMostChallengedRequests = 3;
#else
constexpr std::size_t kMostChallengedRequests = 2;
#endif

TEST_F(AuthenticationTest, AChallengeIsAnsweredWithTheTransportCredentialsOnlyThen) {
  gateway().Enqueue(Service::Gateway, Challenge(TransportCredentials(), "{\"Code\":\"000\"}"));
  const std::string body = "{\"IDNO\":\"A123456789\"}";
  EXPECT_EQ(Post(Service::Gateway, body), "{\"Code\":\"000\"}");

  const auto requests = gateway().Requests();
  ASSERT_GE(requests.size(), 2u);
  ASSERT_LE(requests.size(), kMostChallengedRequests);
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    EXPECT_EQ(requests[i].HeaderCount("Authorization"), 0u) << "credentials sent before they were asked for";
  }
  EXPECT_EQ(requests.back().HeaderCount("Authorization"), 1u);
  EXPECT_EQ(requests.back().Header("Authorization").rfind("Basic ", 0), 0u);
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
#ifndef _WIN32
  // Wine's WinINet sends the request that answers the challenge as HTTP/1.1.
  EXPECT_EQ(requests.back().version, "HTTP/1.0");
#endif
  for (const auto& request : requests) EXPECT_EQ(request.body, body);
}

TEST_F(AuthenticationTest, RefusedCredentialsAreNotTriedAgainAndAgain) {
  gateway().Enqueue(Service::Gateway, Challenge("someone:else", "{\"Code\":\"000\"}"));
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_GE(gateway().Requests().size(), 2u);
  EXPECT_LE(gateway().Requests().size(), kMostChallengedRequests);
}

#ifndef _WIN32
// Over plain HTTP the credentials would travel in the clear, so a challenge there is not answered.
TEST_F(AuthenticationTest, APlainHttpChallengeIsNotAnswered) {
  gateway().SetPersona(Service::Gateway, "plain-http");
  gateway().Enqueue(Service::Gateway, Challenge(TransportCredentials(), "{\"Code\":\"000\"}"));
  gateway().Answer(Service::GatewayTest, "{}");
  EXPECT_EQ(HttpTransport().Post("http://localhost:28443/Gateway/GatewayText.ashx", "{}"), "");
  const auto requests = gateway().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
}
#endif

TEST_F(AuthenticationTest, ThePlainPathWorksWithoutTls) {
  gateway().SetPersona(Service::Gateway, "plain-http");
  gateway().Answer(Service::Gateway, "{\"plain\":true}");
  EXPECT_EQ(HttpTransport().Post("http://localhost:28443/Gateway/GatewayText.ashx", "{}"), "{\"plain\":true}");
  const auto requests = gateway().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
}

}  // namespace
}  // namespace brisolt::test
