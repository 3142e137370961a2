// Shared fixture of the transport tests: every test starts from a reset test gateway and the
// default exchange bounds, and fails at once with the reason when the gateway is not running.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/https_exchange.h"
#include "support/http_transport.h"
#include "test_gateway.h"

namespace brisolt::test {

inline std::string ServiceUrl(Service service, const std::string& path = "/Gateway/GatewayText.ashx") {
  return "https://localhost:" + std::to_string(static_cast<unsigned>(service)) + path;
}

inline platform::ExchangeTarget SecureTarget(Service service, const std::string& path = "/Gateway/GatewayText.ashx") {
  return {true, "localhost", static_cast<unsigned>(service), path};
}

class GatewayExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExchangeTimeoutsForTesting(platform::ExchangeTimeouts{});
    try {
      gateway().Reset();
    } catch (const std::exception& failure) {
      GTEST_FAIL() << failure.what();
    }
  }
  void TearDown() override { platform::SetExchangeTimeoutsForTesting(platform::ExchangeTimeouts{}); }

  static TestGateway& gateway() { return TestGateway::Get(); }

  static std::string Post(Service service, const std::string& body = "{}") {
    return HttpTransport().Post(ServiceUrl(service), body);
  }

  // The connections the gateway saw, for failure messages.
  static std::string ConnectionsText() {
    std::string text = "connections:";
    for (const RecordedConnection& c : gateway().Connections())
      text += " [" + std::to_string(c.port) + " " + c.persona + " " + c.outcome + "]";
    return text;
  }

  // Bounds short enough that a server which never answers ends a test in a second or two.
  static void ShortenTimeouts() {
    platform::ExchangeTimeouts shortened;
    shortened.connectMs = 1000;
    shortened.idleMs = 1000;
    platform::SetExchangeTimeoutsForTesting(shortened);
  }
};

}  // namespace brisolt::test
