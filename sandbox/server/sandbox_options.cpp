/*
 * Works out what the sandbox listens on and how it behaves, from the library's build settings and
 * the command line. ParseOptions starts with the build's hash texts, lets flags override them, and
 * then fills in the ports that were not given: service ports from the loopback hosts in
 * BuildServiceHosts, and the control port from the first service port. That order matters, since
 * each default depends on the step before it.
 */
#include "sandbox_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "brisolt_settings.h"

namespace sandbox {
namespace {

// Splits "name:port" and decides whether the name means this machine. "a.localhost:8443" gives the
// name "a.localhost", port 8443 and loopback true. Without a colon the port keeps the default of
// ServiceHost.
ServiceHost Describe(const char* service, const char* environment, const std::string& host) {
  ServiceHost described;
  described.service = service;
  described.environment = environment;
  described.name = host;
  std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    described.name = host.substr(0, colon);
    described.port = static_cast<unsigned>(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
  }
  const std::string& n = described.name;
  const std::string suffix = ".localhost";
  // The suffix includes its dot, so "notlocalhost" does not match, and the size test demands at
  // least one character before it.
  described.loopback = n == "localhost" || n == "127.0.0.1" ||
                       (n.size() > suffix.size() &&
                        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0);
  return described;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
      "usage: brisolt-sandbox [options]\n"
      "  --data-dir DIR          CA, TLS certificate, customer table, outbox (default %s)\n"
      "  --port N                listen on 127.0.0.1:N (repeatable; default: the ports of the\n"
      "                          build's loopback service hosts)\n"
      "  --otp-lifetime S        seconds an OTP code stays valid (default 300)\n"
      "  --identify-lifetime S   seconds an identify number stays valid (default 600)\n"
      "  --session-lifetime S    seconds a login session stays valid (default 1800)\n"
      "  --certificate-days D    validity of issued customer certificates (default 365)\n"
      "  --issue-production      issue certificates under the production organisation name\n"
      "                          (default: the evaluation one, which the test environment asks for)\n"
      "  --identify-suffix TEXT  override the build's identify hash suffix (to test a mismatch)\n"
      "  --mid-infix TEXT        override the build's verification hash infix\n"
      "  --control-port N        the control interface and dashboard on 127.0.0.1:N\n"
      "                          (default: the first service port + 1)\n"
      "  --ready-file PATH       write this file once the sandbox listens\n",
      SandboxOptions().dataDirectory.c_str());
}

// Accepts a decimal number only if nothing follows it: "80x" stops at the x and fails. An empty
// text reads as 0, which the callers' lower bound of 1 refuses, and a number too big for long is
// clamped by strtol and so lies above high. On failure out is left unchanged.
bool ParseNumber(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

std::vector<ServiceHost> BuildServiceHosts() {
  using namespace brisolt::settings;
  return {Describe("gateway", "production", kGatewayHost),
          Describe("gateway", "test", kGatewayTestHost),
          Describe("query service", "production", kQueryHost),
          Describe("query service", "test", kQueryTestHost),
          Describe("verification page", "production", kMidHost),
          Describe("verification page", "test", kMidTestHost)};
}

std::optional<SandboxOptions> ParseOptions(int argc, char** argv, int& exitCode) {
  SandboxOptions options;
  options.identifySuffix = brisolt::settings::kIdentifyHashSuffix;
  options.midInfix = brisolt::settings::kMidHashInfix;
  // Set ahead of the loop so that each early return below reports a usage error; only the help
  // branch and the successful end change it to 0.
  exitCode = 2;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Moves i on to the value, so the loop does not read that value as a flag. It must be called
    // once per flag.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    const char* v = nullptr;
    int number = 0;
    if (flag == "--help" || flag == "-h") {
      PrintUsage(stdout);
      exitCode = 0;
      return std::nullopt;
    } else if (flag == "--issue-production") {
      options.issueProduction = true;
      continue;
    }
    v = value();
    if (!v) {
      std::fprintf(stderr, "brisolt-sandbox: %s needs a value\n", flag.c_str());
      PrintUsage(stderr);
      return std::nullopt;
    }
    bool ok = true;
    if (flag == "--data-dir") {
      options.dataDirectory = v;
    } else if (flag == "--port") {
      ok = ParseNumber(v, 1, 65535, number);
      // After a failed parse this adds a 0, but the check of ok below returns before the list is
      // used.
      options.ports.push_back(static_cast<unsigned>(number));
    } else if (flag == "--otp-lifetime") {
      ok = ParseNumber(v, 1, 86400, options.otpLifetimeSeconds);
    } else if (flag == "--identify-lifetime") {
      ok = ParseNumber(v, 1, 86400, options.identifyLifetimeSeconds);
    } else if (flag == "--session-lifetime") {
      ok = ParseNumber(v, 1, 86400 * 7, options.sessionLifetimeSeconds);
    } else if (flag == "--certificate-days") {
      ok = ParseNumber(v, 1, 3650, options.certificateDays);
    } else if (flag == "--identify-suffix") {
      options.identifySuffix = v;
    } else if (flag == "--mid-infix") {
      options.midInfix = v;
    } else if (flag == "--control-port") {
      ok = ParseNumber(v, 1, 65535, number);
      options.controlPort = static_cast<unsigned>(number);
    } else if (flag == "--ready-file") {
      options.readyFile = v;
    } else {
      std::fprintf(stderr, "brisolt-sandbox: unknown option %s\n", flag.c_str());
      PrintUsage(stderr);
      return std::nullopt;
    }
    // One check serves all the numeric flags; text flags leave ok true.
    if (!ok) {
      std::fprintf(stderr, "brisolt-sandbox: %s %s is out of range\n", flag.c_str(), v);
      return std::nullopt;
    }
  }
  if (options.ports.empty()) {
    // Several hosts may share a port. The set drops the repeats and sorts, so the first port is
    // the lowest one; ports given with --port keep the order in which they were typed.
    std::set<unsigned> ports;
    for (const auto& host : BuildServiceHosts()) {
      if (host.loopback) ports.insert(host.port);
    }
    options.ports.assign(ports.begin(), ports.end());
  }
  // Still empty only if no --port was given and no service host of the build is loopback.
  if (options.ports.empty()) {
    std::fprintf(stderr,
                 "brisolt-sandbox: this build's library talks to no loopback host; configure it "
                 "with the sandbox preset (cmake --preset sandbox) or give --port\n");
    return std::nullopt;
  }
  // 0 can stand for "not given" because ParseNumber refuses it for --control-port.
  if (options.controlPort == 0) options.controlPort = options.ports.front() + 1;
  // The default can collide too: service ports 8443 and 8444 give control port 8444, which is
  // refused here, so such a setup needs an explicit --control-port.
  for (unsigned port : options.ports) {
    if (port == options.controlPort) {
      std::fprintf(stderr, "brisolt-sandbox: the control port %u is also a service port\n", port);
      return std::nullopt;
    }
  }
  exitCode = 0;
  return options;
}

}  // namespace sandbox
