// What the transport makes of the answer: a 200's body whole, in order and trimmed at its ends;
// nothing for any other status.
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gateway_exchange_test.h"
#include "platform/answer_text.h"

namespace brisolt::test {
namespace {

using AnswerTest = GatewayExchangeTest;

// Printable text without white space, so that trimming cannot hide a lost or moved byte.
std::string PatternedText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> printable('!', '~');
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(printable(random));
  return text;
}

TEST_F(AnswerTest, BodyOfA200IsReturnedTrimmedAtBothEnds) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"JSON", "{\"Code\":\"000\",\"Message\":\"\"}", "{\"Code\":\"000\",\"Message\":\"\"}"},
      {"line breaks around", "\r\n\n{\"a\": 1,\r\n \"b\":\t2}\r\n\n", "{\"a\": 1,\r\n \"b\":\t2}"},
      {"every blank around", " \t\n\v\f\r{}\r\f\v\n\t ", "{}"},
      {"Big5 kept as bytes", "{\"Message\":\"\xA5\x5C\xAF\xE0\"}", "{\"Message\":\"\xA5\x5C\xAF\xE0\"}"},
      {"empty", "", ""},
      {"blanks only", " \r\n\t \n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gateway().Answer(Service::Gateway, c.body);
    EXPECT_EQ(Post(Service::Gateway), c.expected);
  }
}

TEST_F(AnswerTest, AnyStatusButTwoHundredGivesNothingAndIsNotFollowed) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // The same JSON body under every status: only the status tells a 200 from the rest. The
  // first row shows that the body does arrive.
  const std::string body = "{\"Code\":\"000\",\"Message\":\"would be success\"}";
  const Case cases[] = {
      {200, {}},
      {500, {}},
      {404, {}},
      {201, {}},
      {302, {{"Location", ServiceUrl(Service::Gateway, "/moved")}}},
      {301, {{"Location", ServiceUrl(Service::GatewayTest)}}},
      {401, {}},  // no challenge offered: nothing to answer with credentials
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    gateway().Reset();
    ScriptedAnswer answer;
    answer.status = c.status;
    answer.body = body;
    answer.headers = c.headers;
    gateway().Enqueue(Service::Gateway, answer);
    // What a followed redirect would find.
    gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
    gateway().Answer(Service::GatewayTest, "{\"Code\":\"000\"}");

    EXPECT_EQ(Post(Service::Gateway), c.status == 200 ? body : "");
    EXPECT_EQ(gateway().Requests().size(), 1u);
  }
}

TEST_F(AnswerTest, NoScriptedAnswerIsA500AndGivesNothing) { EXPECT_EQ(Post(Service::Query), ""); }

TEST_F(AnswerTest, LongAnswersArriveWholeAndInOrder) {
  struct Case {
    std::size_t size;
    const char* behaviour;
  };
  const Case cases[] = {
      {4097, "normal"},
      {3 * 4096, "normal"},
      {25000, "trickle"},      // many small pieces on the wire
      {300000, "no-length"},   // ended by the end of the connection
      {platform::kMaxAnswerBytes, "normal"},  // the longest answer accepted (bounds_test.cpp)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.behaviour);
    ScriptedAnswer answer;
    answer.body = PatternedText(c.size, static_cast<unsigned>(c.size));
    answer.behaviour = c.behaviour;
    gateway().Enqueue(Service::Gateway, answer);
    const std::string got = Post(Service::Gateway);
    EXPECT_EQ(got.size(), c.size);
    EXPECT_TRUE(got == answer.body) << "the answer differs from what was sent";
  }
}

// The answer is read as the Windows client reads it, in 4096-byte reads each taken as text up
// to its first NUL byte, whatever pieces the network delivers.
TEST_F(AnswerTest, EachReadOf4096BytesEndsAtItsFirstNul) {
  const std::string firstRead = std::string(100, 'A') + '\0' + std::string(4096 - 101, 'B');
  const std::string secondRead = std::string(50, 'C') + '\0' + std::string(10, 'D');
  const std::string body = firstRead + secondRead;
  for (const char* behaviour : {"normal", "trickle"}) {
    SCOPED_TRACE(behaviour);
    ScriptedAnswer answer;
    answer.body = body;
    answer.behaviour = behaviour;
    gateway().Enqueue(Service::Gateway, answer);
    EXPECT_EQ(platform::PostExchange(SecureTarget(Service::Gateway), "{}"),
              std::string(100, 'A') + std::string(50, 'C'));
  }
}

// Through the gateway's delaying relay (the slow link of the latency benchmarks) the exchange
// is the same: the request arrives whole, and so does a long answer, also on a second connection.
TEST_F(AnswerTest, ASlowLinkChangesNothingButTheTime) {
  const std::string body = PatternedText(100000, 7);
  const std::string request = "{\"Data\":\"" + PatternedText(20000, 8) + "\"}";
  gateway().SetDelay(Service::Gateway, 5);
  gateway().Answer(Service::Gateway, body);
  gateway().Answer(Service::Gateway, body);

  EXPECT_EQ(HttpTransport().Post(ServiceUrl(Service::Gateway), request), body);
  EXPECT_EQ(HttpTransport().Post(ServiceUrl(Service::Gateway), request), body);
  const auto requests = gateway().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, request);
  for (const RecordedConnection& connection : gateway().Connections()) EXPECT_EQ(connection.delayMs, 5u);
}

TEST_F(AnswerTest, ExchangesOnSeveralThreadsEachGetTheirOwnAnswer) {
  const Service services[] = {Service::Gateway, Service::GatewayTest, Service::Query, Service::QueryTest};
  constexpr int kRounds = 5;
  for (Service service : services)
    for (int round = 0; round < kRounds; ++round)
      gateway().Answer(service, "{\"port\":" + std::to_string(static_cast<unsigned>(service)) + "}");

  std::vector<std::thread> threads;
  std::vector<int> matches(4, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const std::string expected = "{\"port\":" + std::to_string(static_cast<unsigned>(services[i])) + "}";
      for (int round = 0; round < kRounds; ++round)
        if (HttpTransport().Post(ServiceUrl(services[i]), "{}") == expected) ++matches[i];
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(matches[i], kRounds) << static_cast<unsigned>(services[i]);
}

}  // namespace
}  // namespace brisolt::test
