// A connection that cannot be made is tried once more on the secure path, within what is left
// of the exchange's deadline; the plain path is not tried again. The program refuses the first
// attempt to each of the service's addresses (refused_connections.h).
#include <chrono>
#include <string>

#include "gateway_exchange_test.h"
#include "refused_connections.h"

namespace brisolt::test {
namespace {

using ConnectionRetryTest = GatewayExchangeTest;
using std::chrono::milliseconds;

constexpr const char* kAnswer = "{\"Code\":\"000\"}";

TEST_F(ConnectionRetryTest, ARefusedConnectionIsTriedOnceMoreOnTheSecurePathOnly) {
  struct Case {
    const char* what;
    const char* persona;  // the service speaks TLS ("good") or plain HTTP
    bool secure;
    const char* expected;
  } cases[] = {
      {"secure", "good", true, kAnswer},
      {"plain", "plain-http", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway().Reset();
    gateway().SetPersona(Service::Gateway, c.persona);
    gateway().Answer(Service::Gateway, kAnswer);
    const platform::ExchangeTarget target{c.secure, "localhost", static_cast<unsigned>(Service::Gateway),
                                          "/Gateway/GatewayText.ashx"};
    RefuseFirstConnections(static_cast<unsigned>(Service::Gateway));
    const std::string got = platform::PostExchange(target, "{}");
    const int refused = StopRefusing();
    EXPECT_EQ(got, c.expected);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(gateway().Requests().size(), c.secure ? 1u : 0u) << ConnectionsText();
  }
}

// The first attempt takes 4 s to be refused, and the answer then trickles in over 4 s. With a
// deadline of 6 s the retry has 2 s left, not enough for the answer: the exchange gives nothing.
// A retry given the whole deadline again would have read the answer. Without the slow first
// attempt the same answer is read within the same deadline.
TEST_F(ConnectionRetryTest, TheRetryHasWhatIsLeftOfTheDeadline) {
  platform::ExchangeTimeouts bounds;
  bounds.deadlineMs = 6000;
  platform::SetExchangeTimeoutsForTesting(bounds);
  ScriptedAnswer drip;
  drip.body = "{\"Code\":\"000\",\"a\":1}";  // 20 bytes, one every 200 ms
  drip.behaviour = "drip";

  for (const bool slowFirstAttempt : {false, true}) {
    SCOPED_TRACE(slowFirstAttempt ? "a first attempt refused after 4 s" : "a first attempt refused at once");
    gateway().Reset();
    gateway().Enqueue(Service::Gateway, drip);
    const RefusedFirstConnections refusals(static_cast<unsigned>(Service::Gateway),
                                           milliseconds(slowFirstAttempt ? 4000 : 0));
    const std::string got = platform::PostExchange(SecureTarget(Service::Gateway), "{}");
    EXPECT_EQ(got, slowFirstAttempt ? "" : drip.body);
    EXPECT_EQ(gateway().Requests().size(), 1u) << ConnectionsText();
  }
}

}  // namespace
}  // namespace brisolt::test
