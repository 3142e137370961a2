#include "frame/library_state.h"

#include "brisolt_settings.h"
#include "component/cert_center.h"
#include "platform/bstr.h"
#include "platform/module_loader.h"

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

template <typename Fn>
Fn Resolve(CCertCenter& center, const char* name) {
  return reinterpret_cast<Fn>(platform::ResolveEntryPoint(center.module, name));
}

}  // namespace

LibraryState& Library() { return g_library; }

bool LibraryReady() { return g_library.initialised.load(std::memory_order_acquire) && g_library.certCenter != nullptr; }

int InitializeLibrary(const char* source) {
  LibraryState& library = Library();
  if (library.initialised.load(std::memory_order_acquire)) return 0;
  try {
    // A centre left by an earlier failed start-up is reused.
    if (library.certCenter == nullptr) library.certCenter = new CCertCenter();
    CCertCenter& center = *library.certCenter;

    platform::ModuleHandle module = platform::LoadComponentModule(platform::ComponentFileName());
    platform::ReleaseModule(center.module);  // a module kept by an earlier failed start-up
    center.module = module;

    center.initWeb = Resolve<InitWebFn>(center, "initWeb");
    center.CorvaneQueryState = Resolve<CorvaneQueryStateFn>(center, "CorvaneQueryState");
    center.CorvaneInvoke = Resolve<CorvaneInvokeFn>(center, "CorvaneInvoke");
    center.selectSignerEx = Resolve<SelectSignerExFn>(center, "selectSignerEx");
    center.signPkcs1 = Resolve<SignFn>(center, "signPkcs1");
    center.signPkcs7 = Resolve<SignFn>(center, "signPkcs7");
    if (center.initWeb == nullptr) return -1;

    // The two strings pass to the component, which keeps them.
    platform::OwnedBstr businessNo("53160947");
    platform::OwnedBstr companyName("VARNOCK");
    center.initWeb(businessNo.release(), companyName.release());

    std::string sourceText(source != nullptr ? source : "");
    library.source.swap(sourceText);
    library.initialised.store(true, std::memory_order_release);
    return 0;
  } catch (...) {
    return -1;
  }
}

int SetEnvironment(int environment) {
  if (environment != kTestEnvironment && environment != kProductionEnvironment) return -1;
  try {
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
