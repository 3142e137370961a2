// The sandbox's command line. Every default that the library must agree with (the ports of the
// service hosts, the identify hash suffix, the verification hash infix) comes from the build's
// own settings, so the sandbox and the library of the same build always match.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// One service host that the library of this build talks to.
struct ServiceHost {
  std::string service;      // "gateway", "query service", "verification page"
  std::string environment;  // "production", "test"
  std::string name;         // host name without the port
  unsigned port = 443;
  bool loopback = false;    // localhost, *.localhost or 127.0.0.1: this sandbox can serve it
};

struct SandboxOptions {
  std::string dataDirectory = "brisolt-sandbox-data";
  std::vector<unsigned> ports;  // where to listen; by default every port of a loopback host
  std::string identifySuffix;
  std::string midInfix;
  int otpLifetimeSeconds = 300;
  int identifyLifetimeSeconds = 600;
  int sessionLifetimeSeconds = 1800;
  int certificateDays = 365;
  bool issueProduction = false;  // issue for the production O instead of the evaluation one
  std::string readyFile;         // written once every port listens
  unsigned controlPort = 0;      // the control interface and dashboard; 0: first port + 1
};

std::vector<ServiceHost> BuildServiceHosts();

// Parses the command line; prints the reason and returns nullopt when it is not usable.
// `exitCode` is 0 after --help.
std::optional<SandboxOptions> ParseOptions(int argc, char** argv, int& exitCode);

}  // namespace sandbox
