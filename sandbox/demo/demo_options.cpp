/*
 * Reads the demo's command line into a DemoOptions, starting from that type's defaults. Flags that
 * stand alone are handled first, and whatever is left must be followed by a value. A nullopt
 * result means the program should end with `exitCode`: 0 after help was asked for, 2 after a
 * mistake. When an option is repeated, the last one counts.
 */
#include "demo_options.h"

#include <cstdio>

namespace demo {
namespace {

// The data directory shown comes from a fresh DemoOptions, so the text follows that default; the
// other defaults are written out here and must be kept in step by hand.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
      "usage: brisolt-demo [options]\n"
      "  --library PATH       the library file (default: libBrisoltLib.so beside this program)\n"
      "  --sandbox-data DIR   the sandbox's data directory: OTP outbox and CA (default %s)\n"
      "  --source TEXT        source text given to Brisolt_Initialize\n"
      "  --environment E      test (default) or production\n"
      "  --customer ID        customer ID (default A123456789)\n"
      "  --password TEXT      password (default: the sandbox customers' one)\n"
      "  --channel C          where the OTP goes: auto (default), sms, email\n"
      "  --interactive        type the OTP code instead of reading it from the outbox\n"
      "  --otp CODE           use this OTP code (to see a wrong one refused)\n"
      "  --check-otp-again    check the same code a second time (to see a used one refused)\n"
      "  --operation OP       auto (from the state), ApplyCert or RenewCert\n"
      "  --delete-at-end      end with DeleteCert, which revokes the certificate\n"
      "  --order TEXT         the order text to sign\n"
      "  --out DIR            write order.txt, pkcs1.b64 and pkcs7.b64 there\n"
      "  --faults             arm each of the sandbox's faults in turn and show what the\n"
      "                       library answers (--faults=transport: the network faults only)\n",
      DemoOptions().sandboxData.c_str());
}

}  // namespace

std::optional<DemoOptions> ParseDemoOptions(int argc, char** argv, int& exitCode) {
  DemoOptions options;
  // Set ahead of the loop so that each error return below leaves 2 without setting it; help and a
  // complete parse change it to 0.
  exitCode = 2;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      PrintUsage(stdout);
      exitCode = 0;
      return std::nullopt;
    }
    if (flag == "--interactive") {
      options.interactive = true;
      continue;
    }
    if (flag == "--check-otp-again") {
      options.checkOtpAgain = true;
      continue;
    }
    // Plain --faults means the same as --faults=all.
    if (flag == "--faults" || flag == "--faults=all" || flag == "--faults=transport") {
      options.faults = flag == "--faults=transport" ? "transport" : "all";
      continue;
    }
    if (flag == "--delete-at-end") {
      options.deleteAtEnd = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "brisolt-demo: %s needs a value\n", flag.c_str());
      PrintUsage(stderr);
      return std::nullopt;
    }
    // The next argument is taken as it stands, even with leading dashes, so an order text may
    // begin with "--".
    std::string value = argv[++i];
    // Options with a fixed set of values test the value together with the name. A wrong value
    // therefore falls through to the last branch: "--channel fax" is reported as not an option.
    if (flag == "--library") options.library = value;
    else if (flag == "--sandbox-data") options.sandboxData = value;
    else if (flag == "--source") options.source = value;
    else if (flag == "--customer") options.customer = value;
    else if (flag == "--password") options.password = value;
    else if (flag == "--otp") options.otp = value;
    else if (flag == "--order") options.order = value;
    else if (flag == "--out") options.outDirectory = value;
    else if (flag == "--environment" && (value == "test" || value == "production"))
      options.environment = value == "test" ? 0 : 1;
    else if (flag == "--channel" && (value == "auto" || value == "sms" || value == "email"))
      options.channel = value;
    else if (flag == "--operation" && (value == "auto" || value == "ApplyCert" || value == "RenewCert"))
      options.operation = value;
    else {
      std::fprintf(stderr, "brisolt-demo: %s %s is not an option\n", flag.c_str(), value.c_str());
      PrintUsage(stderr);
      return std::nullopt;
    }
  }
  exitCode = 0;
  return options;
}

}  // namespace demo
