// The fuzz builds' definition of the platform exchange: no socket, no TLS, only the answers
// the fuzzer sets. It stands in for platform/posix/https_exchange.cpp, which these builds
// leave out.
#include "fake_exchange.h"

#include <utility>

#include "platform/https_exchange.h"

namespace brisolt_fuzz {

namespace {

struct ExchangeScript {
  std::vector<std::string> answers;
  size_t next = 0;
  std::vector<std::string> bodies;
};

ExchangeScript& Script() {
  static ExchangeScript script;
  return script;
}

}  // namespace

void SetAnswers(std::vector<std::string> answers) {
  ExchangeScript& script = Script();
  script.answers = std::move(answers);
  script.next = 0;
  script.bodies.clear();
}

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t nul = input.find('\0', start);
    pieces.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return pieces;
}

const std::vector<std::string>& SentBodies() { return Script().bodies; }

}  // namespace brisolt_fuzz

namespace brisolt::platform {

std::string PostExchange(const ExchangeTarget& /*target*/, std::string_view body) {
  brisolt_fuzz::ExchangeScript& script = brisolt_fuzz::Script();
  script.bodies.emplace_back(body);
  if (script.answers.empty()) return std::string();
  const size_t index = script.next < script.answers.size() ? script.next : script.answers.size() - 1;
  ++script.next;
  return script.answers[index];
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& /*timeouts*/) {}

}  // namespace brisolt::platform
