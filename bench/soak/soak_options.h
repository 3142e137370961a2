// The soak driver's command line.
#pragma once

#include <optional>
#include <string>

namespace soak {

struct SoakOptions {
  int sessions = 4;
  double minutes = 2;
  double faultRate = 0.2;     // chance that a call meets a fault armed for it
  double refusedEvery = 45;   // seconds between closings of the service port for everyone; 0: none
  double deleteRate = 0.1;    // chance that a round ends with DeleteCert
  std::string library;        // default: the library beside this program
  std::string sandboxData = "build/sandbox/sandbox-data";
  std::string customerPrefix = "K1";  // the sessions' customers: K100000001, K100000002, ...
  std::string password = "Sandbox-2468";
  std::string out;            // the results file (JSON)
  unsigned seed = 0;          // 0: from the clock
  double probeEvery = 5;      // seconds between the process's own figures
};

std::optional<SoakOptions> ParseSoakOptions(int argc, char** argv, int& exitCode);

// The customer ID of session `index` (0-based): the prefix, then digits to ten characters.
std::string CustomerId(const SoakOptions& options, int index);

}  // namespace soak
