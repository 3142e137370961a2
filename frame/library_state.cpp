/*
 * Keeps the process-wide state in one object and derives the service addresses from the
 * environment. Library() hands out a mutable reference to it, through which start-up fills in the
 * rest.
 */
#include "frame/library_state.h"

#include "brisolt_settings.h"

namespace brisolt {

namespace {

ServiceAddresses AddressesOf(int environment) {
  const bool test = environment == kTestEnvironment;
  return ServiceAddresses{
      std::string("https://") + (test ? settings::kGatewayTestHost : settings::kGatewayHost),
      std::string("https://") + (test ? settings::kQueryTestHost : settings::kQueryHost),
      std::string("https://") + (test ? settings::kMidTestHost : settings::kMidHost) + "/Password/VerifyMID.aspx?",
  };
}

// Loading the library does nothing but set these values; unloading releases its texts.
LibraryState g_library{false, nullptr, std::string(), kProductionEnvironment, AddressesOf(kProductionEnvironment)};

}  // namespace

LibraryState& Library() { return g_library; }

// The acquire load pairs with InitializeLibrary's release store: a thread that sees true also sees
// the source text.
bool LibraryReady() { return g_library.initialised.load(std::memory_order_acquire) && g_library.certCenter != nullptr; }

int SetEnvironment(int environment) {
  if (environment != kTestEnvironment && environment != kProductionEnvironment) return -1;
  try {
    // Built before anything changes, so a failed allocation leaves the old environment and its
    // addresses in force.
    ServiceAddresses addresses = AddressesOf(environment);
    LibraryState& library = Library();
    library.addresses = std::move(addresses);
    library.environment = environment;
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace brisolt
