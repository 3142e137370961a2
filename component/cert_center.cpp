/*
 * Loads the signing component, looks up its entry points and starts it through initWeb. Only a
 * missing initWeb stops the start; another missing entry point stays a null pointer, which
 * EntryPoint turns into a failure when it is about to be called.
 */
#include "component/cert_center.h"

namespace brisolt {

namespace {

// The texts that name the brokerage to the component.
constexpr const char* kBusinessNo = "53160947";
constexpr const char* kCompanyName = "VARNOCK";

template <typename Fn>
Fn Resolve(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(platform::ResolveEntryPoint(module, name));
}

}  // namespace

CCertCenter::~CCertCenter() { platform::ReleaseModule(module); }

CCertCenter::StartOutcome CCertCenter::Start() {
  platform::ModuleHandle loaded = platform::LoadComponentModule(platform::ComponentFileName());
  // The old module is released only after the new one has loaded. If loading throws, the member
  // still holds the old module.
  platform::ReleaseModule(module);
  module = loaded;

  initWeb = Resolve<InitWebFn>(module, "initWeb");
  CorvaneQueryState = Resolve<CorvaneQueryStateFn>(module, "CorvaneQueryState");
  CorvaneInvoke = Resolve<CorvaneInvokeFn>(module, "CorvaneInvoke");
  selectSignerEx = Resolve<SelectSignerExFn>(module, "selectSignerEx");
  signPkcs1 = Resolve<SignFn>(module, "signPkcs1");
  signPkcs7 = Resolve<SignFn>(module, "signPkcs7");
  // The module stays in its member after this failure, so the next Start or the destructor can
  // release it.
  if (initWeb == nullptr) return {false, platform::StartReason::kEntryPointMissing};

  // The two strings pass to the component, which keeps them.
  platform::OwnedBstr businessNo(kBusinessNo);
  platform::OwnedBstr companyName(kCompanyName);
  const std::int32_t answer = initWeb(businessNo.release(), companyName.release());
  return {true, answer == 0 ? platform::StartReason::kStarted : platform::StartReason::kInitWebRefused};
}

}  // namespace brisolt
