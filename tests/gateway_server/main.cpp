// brisolt-test-gateway: a loopback stand-in for the brokerage's gateway and query service, run
// by tests/run-tests.sh for the duration of a test run. Tests script it through the control port.
//
//   brisolt-test-gateway --persona good=CHAIN.pem,KEY.pem [--persona NAME=CHAIN,KEY ...]
//                        [--control-port 28440] [--service-ports 28443,28444,28445,28446]
//                        [--max-seconds 3600] [--hold-seconds 20] [--run-token TOKEN]
#include <openssl/ssl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control_server.h"
#include "gateway_state.h"
#include "service_listener.h"
#include "tls_personas.h"

namespace {

using namespace brisolt::test_gateway;

struct CommandLine {
  std::vector<std::string> personaSpecs;
  unsigned controlPort = 28440;
  std::vector<unsigned> servicePorts{28443, 28444, 28445, 28446};
  long maxSeconds = 3600;
  long holdSeconds = 20;
  std::string runToken;
};

// Exits with 2 for a bad command line or persona, while main returns 1 when a port cannot be
// opened. Because it does not return, callers carry on without checking for failure.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "brisolt-test-gateway: %s\n"
               "usage: brisolt-test-gateway --persona good=CHAIN.pem,KEY.pem [--persona NAME=CHAIN,KEY ...]\n"
               "       [--control-port N] [--service-ports N,N,...] [--max-seconds N] [--hold-seconds N]\n"
               "       [--run-token TOKEN]\n",
               problem.c_str());
  std::exit(2);
}

// The whole text has to be a number: "28443x" stops at the x and is refused. A value too large for
// unsigned long comes back from strtoul as the maximum, which lies above the upper bounds used
// here.
unsigned long Number(const std::string& text, unsigned long low, unsigned long high) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) Usage("not a number in range: " + text);
  return value;
}

CommandLine Parse(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so this check comes before the name is looked at; an unknown
    // option in last place is reported as lacking a value.
    if (i + 1 >= argc) Usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--persona") {
      line.personaSpecs.push_back(value);
    } else if (option == "--control-port") {
      line.controlPort = static_cast<unsigned>(Number(value, 1, 65535));
    } else if (option == "--service-ports") {
      // A given list replaces the default ports instead of adding to them, and a second
      // --service-ports replaces the first.
      line.servicePorts.clear();
      std::stringstream list(value);
      for (std::string port; std::getline(list, port, ',');)
        line.servicePorts.push_back(static_cast<unsigned>(Number(port, 1, 65535)));
    } else if (option == "--max-seconds") {
      line.maxSeconds = static_cast<long>(Number(value, 1, 86400));
    } else if (option == "--hold-seconds") {
      line.holdSeconds = static_cast<long>(Number(value, 1, 3600));
    } else if (option == "--run-token") {
      line.runToken = value;
    } else {
      Usage("unknown option " + option);
    }
  }
  return line;
}

void LoadPersonas(const std::vector<std::string>& specs, TlsPersonas& personas) {
  for (const std::string& spec : specs) {
    const auto equals = spec.find('=');
    // The search starts at the equals sign, so a comma inside the name is not taken for the
    // separator. In "good=a.pem,b.pem" the equals sign is at 4 and the comma at 10, which gives
    // the chain "a.pem" (5 characters from 5) and the key "b.pem" (from 11).
    const auto comma = spec.find(',', equals == std::string::npos ? 0 : equals);
    if (equals == std::string::npos || comma == std::string::npos) Usage("--persona wants NAME=CHAIN,KEY: " + spec);
    std::string error;
    if (!personas.Load(spec.substr(0, equals), spec.substr(equals + 1, comma - equals - 1), spec.substr(comma + 1), error))
      Usage(error);
  }
  // PortSetting names "good" as its default persona, so without it a freshly reset port would have
  // no certificate to show.
  if (!personas.Context("good")) Usage("the persona \"good\" is required");
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = Parse(argc, argv);
  TlsPersonas personas;
  LoadPersonas(line.personaSpecs, personas);

  // A client that goes away mid-answer must not end the server; SIGTERM and SIGINT are taken
  // by the main thread alone, so every other thread is started with them blocked.
  signal(SIGPIPE, SIG_IGN);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGINT);
  // Has to come before the first listener starts, because a thread inherits the signal mask of the
  // thread that creates it. Blocked signals stay pending until sigtimedwait below collects them.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  // Two separate flags: shutdownRequested only ends the wait loop in main, while `stopping` is
  // what the listener threads watch.
  std::atomic<bool> stopping{false};
  std::atomic<bool> shutdownRequested{false};
  GatewayState state(line.servicePorts);
  ServeOptions options;
  options.holdLimit = std::chrono::seconds(line.holdSeconds);
  options.stopping = &stopping;

  // Declared after the state, personas and flag that the listeners refer to. Destruction runs in
  // reverse, so their threads are joined while those objects still exist.
  std::vector<std::unique_ptr<ServiceListener>> listeners;
  std::string error;
  for (unsigned port : line.servicePorts) {
    listeners.push_back(std::make_unique<ServiceListener>(port, state, personas, options));
    if (!listeners.back()->Start(error)) {
      std::fprintf(stderr, "brisolt-test-gateway: %s\n", error.c_str());
      // Listeners started earlier are destroyed on return, and their destructors join accept loops
      // that end only once this flag is set. Without it the exit would hang.
      stopping.store(true);
      return 1;
    }
  }
  // The control port opens last: once it answers, every service port accepts.
  ControlServer control(state, personas, shutdownRequested, line.runToken);
  if (!control.Start(line.controlPort, error)) {
    std::fprintf(stderr, "brisolt-test-gateway: %s\n", error.c_str());
    stopping.store(true);
    return 1;
  }
  std::fprintf(stderr, "brisolt-test-gateway: control on 127.0.0.1:%u\n", line.controlPort);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(line.maxSeconds);
  // 200 ms, the longest that a shutdown request or the deadline goes unnoticed.
  const timespec tick{0, 200 * 1000 * 1000};
  while (!shutdownRequested.load() && std::chrono::steady_clock::now() < deadline) {
    // Returns the signal number when SIGTERM or SIGINT arrives, and -1 on a timeout, which leads
    // back to the loop condition.
    if (sigtimedwait(&endSignals, nullptr, &tick) > 0) break;
  }
  // Set before the Stop calls, since each listener's Stop joins threads that wait for it.
  stopping.store(true);
  control.Stop();
  for (auto& listener : listeners) listener->Stop();
  return 0;
}
