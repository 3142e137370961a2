// What the transport puts on the wire: one POST as HTTP/1.0 with the one content header, the
// body byte for byte, the path as given, on the port the URL names.
#include <algorithm>
#include <string>
#include <vector>

#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

using RequestTest = GatewayExchangeTest;

// Keeps the order of request.headers and any repeated name, so comparing the whole list catches an
// extra, missing, doubled or reordered header.
std::vector<std::string> HeaderNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& field : request.headers) names.push_back(field.first);
  return names;
}

TEST_F(RequestTest, IsOneHttp10PostWithOnlyTheJsonContentHeader) {
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  const std::string body = "{\"Program\":\"/Common/Login/Password\",\"IDNO\":\"A123456789\"}";
  ASSERT_EQ(Post(Service::Gateway, body), "{\"Code\":\"000\"}");

  const auto requests = gateway().Requests();
  // Must stop the test on failure: requests[0] below would read past the end of an empty list.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/Gateway/GatewayText.ashx");
  EXPECT_EQ(request.version, "HTTP/1.0");
  // Counted apart from its value, since one matching value would not reveal a second header of the
  // same name.
  EXPECT_EQ(request.HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
  // The port belongs in Host because 28443 is not the https default of 443.
  EXPECT_EQ(request.Header("Host"), "localhost:28443");
  // libcurl can add Expect by itself for larger bodies, and a chunked Transfer-Encoding does not
  // exist in HTTP/1.0, where Content-Length has to give the body's end.
  for (const char* absent : {"Expect", "User-Agent", "Authorization", "Transfer-Encoding", "Accept-Encoding", "Cookie"})
    EXPECT_EQ(request.HeaderCount(absent), 0u) << absent << " in " << ::testing::PrintToString(HeaderNames(request));
#ifndef _WIN32
  // libcurl's own headers are known exactly; nothing beyond what the Windows client sends.
  EXPECT_EQ(HeaderNames(request), (std::vector<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}));
  EXPECT_EQ(request.Header("Accept"), "*/*");
#endif
  EXPECT_EQ(request.body, body);
}

TEST_F(RequestTest, BodyBytesArriveExactly) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"empty", ""},
      // Big5: 0xA5 0x5C and 0xB3 0x5C carry a reverse-solidus trail byte, which must not be
      // taken for an escape or altered in any way.
      {"Big5 with 0x5C trail bytes", "{\"Name\":\"\xA5\x5C\xAF\xE0\xB3\x5C\",\"Note\":\"\xA4\xA4\xA4\xE5\"}"},
      {"every byte value", [] {
         std::string all;
         // The counter is an int because a char could never reach 256 and the loop would not end.
         // The text starts with a NUL, so a body measured as a C string would arrive with length 0
         // instead of 256.
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
         return all;
       }()},
      {"larger than one read", std::string(70000, 'x') + "\xA5\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests add up across exchanges; without the reset the second case would find two and fail
    // the size check.
    gateway().Reset();
    gateway().Answer(Service::Gateway, "{}");
    EXPECT_EQ(Post(Service::Gateway, c.body), "{}");
    const auto requests = gateway().Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Counts bytes, not characters: 0 for the empty body, 70002 for the largest (70000 plus the
    // two Big5 bytes).
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST_F(RequestTest, GoesToThePortAndPathTheUrlNames) {
  const Service services[] = {Service::Gateway, Service::GatewayTest, Service::Query, Service::QueryTest};
  for (Service service : services) {
    // Each service's enum value is its port number, so the answer itself tells which port was
    // reached.
    gateway().Answer(service, "{\"port\":" + std::to_string(static_cast<unsigned>(service)) + "}");
  }
  // The query must stay attached and %20 must be neither decoded to a space nor escaped again to
  // %2520.
  const std::string path = "/Gateway/GetIdentifyNo.ashx?a=1&b=%20x";
  for (Service service : services) {
    const unsigned port = static_cast<unsigned>(service);
    EXPECT_EQ(HttpTransport().Post(ServiceUrl(service, path), "{}"), "{\"port\":" + std::to_string(port) + "}");
  }
  const auto requests = gateway().Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The posts ran one after another, so request i belongs to services[i].
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].port, static_cast<unsigned>(services[i]));
    EXPECT_EQ(requests[i].path, path);
  }
}

TEST_F(RequestTest, EveryExchangeIsAFreshRequest) {
  // Two different answers, handed out in the order queued, show that the second result is not a
  // repeat of the first.
  gateway().Answer(Service::Gateway, "{\"n\":1}");
  gateway().Answer(Service::Gateway, "{\"n\":2}");
  EXPECT_EQ(Post(Service::Gateway), "{\"n\":1}");
  EXPECT_EQ(Post(Service::Gateway), "{\"n\":2}");
  EXPECT_EQ(gateway().Requests().size(), 2u);
  // Two connections for two requests: the first one is not kept open and reused.
  EXPECT_EQ(gateway().Connections().size(), 2u);
}

}  // namespace
}  // namespace brisolt::test
