// The signing component's six entry points, its module and the one lock of the library.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/bstr.h"
#include "platform/module_loader.h"
#include "platform/start_reason.h"

namespace brisolt {

using platform::Bstr;

using InitWebFn = std::int32_t(BRISOLT_COMPONENT_CALL*)(Bstr businessNo, Bstr companyName);
using CorvaneQueryStateFn = Bstr(BRISOLT_COMPONENT_CALL*)(Bstr idno, Bstr signerFilter);
using CorvaneInvokeFn = Bstr(BRISOLT_COMPONENT_CALL*)(std::int32_t a, std::int32_t b, Bstr pageAddress);
using SelectSignerExFn = Bstr(BRISOLT_COMPONENT_CALL*)(Bstr signerFilter, Bstr idno, Bstr empty, std::int32_t flags);
using SignFn = Bstr(BRISOLT_COMPONENT_CALL*)(Bstr data, std::int32_t flags);

// Made once by start-up and never destroyed: the component stays loaded until the process ends.
class CCertCenter {
 public:
  CCertCenter() = default;
  CCertCenter(const CCertCenter&) = delete;
  CCertCenter& operator=(const CCertCenter&) = delete;
  virtual ~CCertCenter();

  // What Start found: whether the component started, and why not or with what remark.
  struct StartOutcome {
    bool started;
    platform::StartReason reason;
  };

  // The component's half of start-up: loads the component from the library's own directory
  // (releasing a module kept by an earlier failed start-up), resolves the six entry points and
  // hands the component its two fixed texts through initWeb. Not started when the component
  // lacks initWeb; started, with kInitWebRefused, when initWeb answered other than 0 (its
  // result decides nothing). A module that cannot be loaded throws platform::ModuleLoadFailure.
  StartOutcome Start();

  InitWebFn initWeb = nullptr;
  CorvaneQueryStateFn CorvaneQueryState = nullptr;
  CorvaneInvokeFn CorvaneInvoke = nullptr;
  SelectSignerExFn selectSignerEx = nullptr;
  SignFn signPkcs1 = nullptr;
  SignFn signPkcs7 = nullptr;
  platform::ModuleHandle module = nullptr;
  // Serialises selectSignerEx, signPkcs1 and signPkcs7 across all sessions; held only around
  // the entry points' calls.
  std::mutex mutex;
  // The customer ID of the last selectSignerEx call (empty before the first), under `mutex`.
  // The component holds one selection for the whole process, whichever session made it.
  std::string selectedFor;
};

}  // namespace brisolt
