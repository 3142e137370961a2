// The demo's command line.
#pragma once

#include <optional>
#include <string>

namespace demo {

struct DemoOptions {
  std::string library;                    // default: beside the demo program
  std::string source = "BrisoltDemo/1.0";
  int environment = 0;                    // 0 test, 1 production
  std::string customer = "A123456789";
  std::string password = "Sandbox-2468";  // the sandbox's built-in customers' password
  std::string channel = "auto";           // auto, sms, email
  std::string sandboxData = "brisolt-sandbox-data";
  bool interactive = false;               // type the OTP code instead of reading the outbox
  std::string otp;                        // use this code (for trying a wrong one)
  bool checkOtpAgain = false;             // check the same code twice (the second must fail)
  std::string operation = "auto";         // auto, ApplyCert, RenewCert
  bool deleteAtEnd = false;               // end with DeleteCert and a last state query
  std::string order = "BUY 2330 TSMC 1000 @ 1045.00 ACCOUNT 9801234 2024-01-02T09:00:00";
  std::string outDirectory;               // write the order text and both signatures here
  std::string faults;                     // "all" or "transport": the fault walk instead
};

std::optional<DemoOptions> ParseDemoOptions(int argc, char** argv, int& exitCode);

}  // namespace demo
