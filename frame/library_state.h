// The library's process-wide state: what start-up sets, the environment and its addresses.
// Start-up and the environment are not locked: the host changes them while no other call runs,
// and sessions only read them.
#pragma once

#include <atomic>
#include <string>

namespace brisolt {

class CCertCenter;

struct ServiceAddresses {
  std::string gatewayBase;       // "https://" + host, no trailing slash
  std::string queryBase;         // "https://" + host, no trailing slash
  std::string verificationPage;  // "https://" + host + "/Password/VerifyMID.aspx?"
};

constexpr int kTestEnvironment = 0;
constexpr int kProductionEnvironment = 1;

struct LibraryState {
  std::atomic<bool> initialised{false};
  CCertCenter* certCenter = nullptr;  // made on first start-up, never destroyed
  std::string source;
  int environment = kProductionEnvironment;
  ServiceAddresses addresses;
};

// The one instance, holding its initial values from the moment the library is loaded.
LibraryState& Library();

// Start-up (frame/library_start.cpp): once it succeeded, later calls do nothing and give 0.
int InitializeLibrary(const char* source);
int SetEnvironment(int environment);

// The library-ready test: start-up succeeded and the component is there.
bool LibraryReady();

}  // namespace brisolt
