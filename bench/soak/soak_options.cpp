/*
 * Turns the command line into a SoakOptions, starting from the struct's defaults and overwriting
 * them flag by flag, and builds each session's customer ID from the result. ParseSoakOptions
 * returns no value when the program should end at once, and exitCode then holds the status: 0
 * after help, 2 after a flag or value it refuses. CustomerId depends on the prefix length checked
 * at the end of parsing, because its padding width comes from an unsigned subtraction.
 */
#include "soak_options.h"

#include <cstdio>
#include <cstdlib>

namespace soak {
namespace {

// The defaults in this text are written by hand, so a changed default in SoakOptions has to be
// changed here too.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
      "usage: brisolt-soak [options]\n"
      "  --sessions N         customer sessions, one thread each (default 4)\n"
      "  --minutes M          how long the rounds run (default 2)\n"
      "  --faults RATE        chance from 0 to 1 that a call meets a fault armed for it (default 0.2)\n"
      "  --refused-every S    close the service port for everyone every S seconds (default 45; 0: never)\n"
      "  --delete-rate P      chance that a round ends with DeleteCert (default 0.1)\n"
      "  --library PATH       the library file (default: beside this program)\n"
      "  --sandbox-data DIR   the sandbox's data directory: control address, token, outbox, CA\n"
      "  --customer-prefix P  the sessions' customer IDs start so (default K1)\n"
      "  --password TEXT      the customers' password\n"
      "  --out FILE           write the figures there as JSON\n"
      "  --seed N             the random choices' seed (default: from the clock)\n"
      "  --probe-every S      seconds between the process's own figures (default 5)\n");
}

// Accepts the text only when strtod consumes all of it: "2.5" gives 2.5, while "5s" stops at the s
// and is refused.
bool Number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

}  // namespace

std::optional<SoakOptions> ParseSoakOptions(int argc, char** argv, int& exitCode) {
  SoakOptions options;
  // Set before the loop so that the early returns for bad input carry 2 without setting it
  // themselves; only help changes it.
  exitCode = 2;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      PrintUsage(stdout);
      exitCode = 0;
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "brisolt-soak: %s needs a value\n", flag.c_str());
      return std::nullopt;
    }
    std::string value = argv[++i];
    double number = 0;
    bool numeric = Number(value, number);
    // A number outside its range falls through to the last branch, so "--sessions 65" is refused
    // with the same message as an unknown flag.
    if (flag == "--library") options.library = value;
    else if (flag == "--sandbox-data") options.sandboxData = value;
    else if (flag == "--customer-prefix") options.customerPrefix = value;
    else if (flag == "--password") options.password = value;
    else if (flag == "--out") options.out = value;
    else if (flag == "--sessions" && numeric && number >= 1 && number <= 64) options.sessions = static_cast<int>(number);
    else if (flag == "--minutes" && numeric && number > 0) options.minutes = number;
    else if (flag == "--faults" && numeric && number >= 0 && number <= 1) options.faultRate = number;
    else if (flag == "--refused-every" && numeric && number >= 0) options.refusedEvery = number;
    else if (flag == "--delete-rate" && numeric && number >= 0 && number <= 1) options.deleteRate = number;
    else if (flag == "--seed" && numeric && number >= 0) options.seed = static_cast<unsigned>(number);
    else if (flag == "--probe-every" && numeric && number > 0) options.probeEvery = number;
    else {
      std::fprintf(stderr, "brisolt-soak: %s %s is not an option with a usable value\n", flag.c_str(), value.c_str());
      PrintUsage(stderr);
      return std::nullopt;
    }
  }
  // Eight characters leave two of the ten for digits, enough for the highest session number, 64.
  if (options.customerPrefix.empty() || options.customerPrefix.size() > 8) {
    std::fprintf(stderr, "brisolt-soak: the customer prefix must have 1 to 8 characters\n");
    return std::nullopt;
  }
  return options;
}

// With prefix K1 and index 11 the digits are "12" and the width is 8, so six zeros go in front:
// K100000012.
std::string CustomerId(const SoakOptions& options, int index) {
  std::string digits = std::to_string(index + 1);
  std::size_t width = 10 - options.customerPrefix.size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return options.customerPrefix + digits;
}

}  // namespace soak
