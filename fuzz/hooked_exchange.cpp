// The exchange of the fuzz build of the shared library: it asks the process that loaded the
// library for the answer, through a C function the fuzzer exports. Without that function every
// exchange fails as a transfer without an answer does.
#include <dlfcn.h>

#include "platform/https_exchange.h"

namespace brisolt::platform {

namespace {

using AnswerHook = const char* (*)(const char* body);

}  // namespace

std::string PostExchange(const ExchangeTarget& /*target*/, std::string_view body) {
  static const auto hook = reinterpret_cast<AnswerHook>(dlsym(RTLD_DEFAULT, "BrisoltFuzz_GatewayAnswer"));
  if (hook == nullptr) return std::string();
  const char* answer = hook(std::string(body).c_str());
  return answer != nullptr ? std::string(answer) : std::string();
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& /*timeouts*/) {}

}  // namespace brisolt::platform
