// What bounds one exchange: the answer's size, a refused status, the whole exchange's time and a
// silence after the request. Each case is a server that an unbounded exchange would let hold the
// caller or fill its memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

#include "gateway_exchange_test.h"
#include "platform/answer_text.h"
#include "test_platform.h"

namespace brisolt::test {
namespace {

using BoundsTest = GatewayExchangeTest;
using Clock = std::chrono::steady_clock;

// The most memory the process has held at once so far.
std::size_t PeakMemoryBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakPagefileUsage;
#else
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtoull(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib * 1024;
#endif
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A block of the answer body: JSON-looking text without NUL bytes or white space at its ends.
const std::string kBlock = "{" + std::string(4094, 'x') + "}";

// The server sends kBlock over and over; the announced length (or the end of the client's
// patience, without one) says how much of it makes the answer.
ScriptedAnswer Endless(std::size_t announcedLength) {
  ScriptedAnswer answer;
  answer.body = kBlock;
  answer.behaviour = "endless";
  if (announcedLength != 0) answer.headers.push_back({"Content-Length", std::to_string(announcedLength)});
  return answer;
}

TEST_F(BoundsTest, AnAnswerUpToTheBoundIsReadWhole) {
  const std::size_t lengths[] = {256 * 1024, platform::kMaxAnswerBytes};
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    gateway().Enqueue(Service::Gateway, Endless(length));
    const std::string got = Post(Service::Gateway);
    EXPECT_EQ(got.size(), length);
    EXPECT_EQ(got.compare(0, kBlock.size(), kBlock), 0);
  }
}

TEST_F(BoundsTest, AnAnswerPastTheBoundKeepsNothing) {
  struct Case {
    const char* name;
    std::size_t announced;  // 0: no Content-Length, the body never ends
  } cases[] = {
      {"one byte too long, announced", platform::kMaxAnswerBytes + 1},
      {"64 MiB, announced", std::size_t{64} << 20},
      {"endless, no length", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway().Reset();
    gateway().Enqueue(Service::Gateway, Endless(c.announced));
    const std::size_t peakBefore = PeakMemoryBytes();
    const auto start = Clock::now();
    EXPECT_EQ(Post(Service::Gateway), "");
    // The answer was given up at the bound, not buffered on: the process grew by far less than
    // the 64 MiB the server offered.
    EXPECT_LT(PeakMemoryBytes(), peakBefore + (std::size_t{24} << 20));
    EXPECT_LT(SecondsSince(start), 20.0);
  }

  // The same through a gateway operation's eyes: a failed read that keeps nothing.
  gateway().Reset();
  gateway().Enqueue(Service::Gateway, Endless(0));
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}") << "the next exchange is not affected";
}

TEST_F(BoundsTest, ARefusedStatusEndsTheExchangeWithoutReadingItsBody) {
  const int statuses[] = {500, 404, 302};
  for (int status : statuses) {
    SCOPED_TRACE(status);
    gateway().Reset();
    ScriptedAnswer answer = Endless(0);
    answer.status = status;
    gateway().Enqueue(Service::Gateway, answer);
    const auto start = Clock::now();
    EXPECT_EQ(Post(Service::Gateway), "");
    // The body would never end; only not reading it ends the call this soon.
    EXPECT_LT(SecondsSince(start), 5.0);
  }
}

// A server that keeps the call alive with a byte now and then: the answer's head or its body one
// byte every 200 ms, never idle for long, and longer than the deadline allows.
TEST_F(BoundsTest, AnAnswerThatNeverFinishesEndsAtTheDeadline) {
  struct Case {
    const char* behaviour;
    std::size_t messageLength;  // of the answer's "Message": 60 bytes take 12 s
  } cases[] = {{"drip", 30}, {"head-drip", 0}};
  platform::ExchangeTimeouts shortened;
  shortened.deadlineMs = 2500;
  platform::SetExchangeTimeoutsForTesting(shortened);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    gateway().Reset();
    ScriptedAnswer answer;
    answer.body = "{\"Code\":\"000\",\"Message\":\"" + std::string(c.messageLength, 'm') + "\"}";
    answer.behaviour = c.behaviour;
    gateway().Enqueue(Service::Gateway, answer);
    const auto start = Clock::now();
    EXPECT_EQ(Post(Service::Gateway), "");
    const double took = SecondsSince(start);
    EXPECT_GE(took, 2.0);
    EXPECT_LT(took, 6.0);
    EXPECT_EQ(gateway().Requests().size(), 1u);
  }

  // Within the deadline the same drip is read whole.
  shortened.deadlineMs = 30000;
  platform::SetExchangeTimeoutsForTesting(shortened);
  gateway().Reset();
  ScriptedAnswer answer;
  answer.body = "{\"Code\":\"000\"}";
  answer.behaviour = "drip";
  gateway().Enqueue(Service::Gateway, answer);
  EXPECT_EQ(Post(Service::Gateway), answer.body);
}

// A server that accepts the connection and never answers the TLS handshake is left at the
// connect bound, however long it would hold on, and is not tried again: the connection was made.
TEST_F(BoundsTest, AStalledHandshakeEndsAtTheConnectBound) {
  platform::ExchangeTimeouts shortened;
  shortened.connectMs = 1500;
  platform::SetExchangeTimeoutsForTesting(shortened);
  gateway().SetPersona(Service::Gateway, "stall");
  const auto start = Clock::now();
  EXPECT_EQ(Post(Service::Gateway), "");
  const double took = SecondsSince(start);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(gateway().Connections().size(), 1u);
  EXPECT_TRUE(gateway().Requests().empty());
}

// One session's exchange held by a server that never answers the handshake does not hold up
// another session's: the other is answered at once, and the held one still ends at its bound.
TEST_F(BoundsTest, ExchangesOfOtherSessionsGoOnWhileOneIsHeld) {
  platform::ExchangeTimeouts shortened;
  shortened.connectMs = 3000;
  platform::SetExchangeTimeoutsForTesting(shortened);
  gateway().SetPersona(Service::GatewayTest, "stall");
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");

  const auto start = Clock::now();
  std::string held = "not ended";
  double heldTook = 0;
  std::thread stalled([&] {
    held = Post(Service::GatewayTest);
    heldTook = SecondsSince(start);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the held exchange is under way
  const auto other = Clock::now();
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  EXPECT_LT(SecondsSince(other), 1.5) << "the other session's exchange waited for the held one";
  stalled.join();
  EXPECT_EQ(held, "");
  EXPECT_GE(heldTook, 2.5);
  EXPECT_LT(heldTook, 6.0);
}

// A proxy that takes the connection and never answers its CONNECT ends the exchange within the
// bounds as a silent server does. Both clients read the proxy from the environment when they
// start (libcurl: https_proxy; WinINet: http_proxy), so the exchange runs in a child process.
constexpr char kProxyChildVariable[] = "BRISOLT_TEST_SILENT_PROXY_CHILD";

TEST_F(BoundsTest, SilentProxyChild) {
  if (std::getenv(kProxyChildVariable) == nullptr) GTEST_SKIP() << "run by ASilentProxyEndsTheExchangeWithinTheBounds";
  platform::ExchangeTimeouts shortened;
  shortened.connectMs = 1500;
  shortened.idleMs = 1500;
  shortened.deadlineMs = 4000;
  platform::SetExchangeTimeoutsForTesting(shortened);
  gateway().SetPersona(Service::QueryTest, "stall");  // the proxy
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  const auto start = Clock::now();
  EXPECT_EQ(Post(Service::Gateway), "");
  const double took = SecondsSince(start);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 7.0);
  EXPECT_TRUE(gateway().Requests().empty()) << "the exchange went around the proxy";
  EXPECT_EQ(gateway().Connections().size(), 1u) << ConnectionsText();
}

TEST_F(BoundsTest, ASilentProxyEndsTheExchangeWithinTheBounds) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(static_cast<unsigned>(Service::QueryTest));
  EXPECT_EQ(brisolt_test::RunProcess(BRISOLT_TRANSPORT_TESTS_PROGRAM, {"--gtest_filter=BoundsTest.SilentProxyChild"},
                                     {{kProxyChildVariable, "1"},
                                      {"https_proxy", proxy},
                                      {"http_proxy", proxy},
                                      {"no_proxy", ""},
                                      {"NO_PROXY", ""}}),
            0);
}

// With the shipped bounds, not shortened: whatever the system's internet settings say, a server
// that takes the request and then says nothing is left after the 30 s without data.
TEST_F(BoundsTest, ASilentServerIsLeftAfterThirtySeconds) {
  ScriptedAnswer answer;
  answer.behaviour = "mute";
  gateway().Enqueue(Service::Gateway, answer);
  const auto start = Clock::now();
  EXPECT_EQ(Post(Service::Gateway), "");
  const double took = SecondsSince(start);
  EXPECT_GE(took, platform::kIdleBoundMs / 1000.0 - 1.0);
  EXPECT_LT(took, platform::kIdleBoundMs / 1000.0 + 15.0);
  EXPECT_EQ(gateway().Requests().size(), 1u);
}

}  // namespace
}  // namespace brisolt::test
