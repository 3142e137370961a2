// The component's six entry points: record the call, wait if told to, answer the set reply.
#include <chrono>
#include <thread>

#include "double_state.h"
#include "tessaron_double.h"
#include "utf.h"

namespace tessaron_double {

namespace {

RecordedString Record(const char16_t* bstr) {
  RecordedString seen;
  seen.isNull = bstr == nullptr;
  if (bstr != nullptr) {
    BstrInspection inspection = InspectBstr(bstr);
    seen.layoutOk = inspection.layoutConsistent;
    seen.units = std::move(inspection.units);
    seen.utf8 = Utf16ToUtf8(seen.units);
  }
  return seen;
}

// Overlap bookkeeping for one call: counts a serialised call as inside for its whole length,
// and notes an unserialised one that starts or ends while a serialised one is inside.
class Presence {
 public:
  explicit Presence(Entry entry) : locked_(IsLockedEntry(entry)) {
    DoubleState& state = DoubleState::Instance();
    if (locked_) state.LockedEntered();
    else state.UnlockedSeen();
  }
  ~Presence() {
    DoubleState& state = DoubleState::Instance();
    if (locked_) state.LockedLeft();
    else state.UnlockedSeen();
  }
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

 private:
  bool locked_;
};

DoubleState::Plan Enter(Entry entry, std::initializer_list<const char16_t*> strings,
                        std::initializer_list<std::int32_t> ints) {
  RecordedCall call;
  call.entry = entry;
  for (const char16_t* s : strings) call.strings.push_back(Record(s));
  call.ints.assign(ints.begin(), ints.end());
  DoubleState::Plan plan = DoubleState::Instance().EnterCall(std::move(call));
  if (plan.delayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.delayMs));
  return plan;
}

[[maybe_unused]] TessaronBstr Answer(Entry entry, std::initializer_list<const char16_t*> strings,
                    std::initializer_list<std::int32_t> ints) {
  Presence presence(entry);
  DoubleState::Plan plan = Enter(entry, strings, ints);
  return plan.reply ? AllocBstr(*plan.reply) : nullptr;
}

}  // namespace

}  // namespace tessaron_double

using tessaron_double::Answer;
using tessaron_double::DoubleState;
using tessaron_double::Entry;

// Variants of the double leave entry points out, as a component of another version might:
// TESSARON_DOUBLE_WITHOUT_INITWEB builds one without initWeb, TESSARON_DOUBLE_ONLY_INITWEB one
// with initWeb alone.
extern "C" {

#ifndef TESSARON_DOUBLE_WITHOUT_INITWEB
int32_t initWeb(TessaronBstr businessNo, TessaronBstr companyName) {
  {
    tessaron_double::Presence presence(Entry::kInitWeb);
    tessaron_double::Enter(Entry::kInitWeb, {businessNo, companyName}, {});
  }
  DoubleState::Instance().KeepInitWebStrings(businessNo, companyName);
  return DoubleState::Instance().InitWebResult();
}
#endif

#ifndef TESSARON_DOUBLE_ONLY_INITWEB
TessaronBstr CorvaneQueryState(TessaronBstr idno, TessaronBstr signerFilter) {
  return Answer(Entry::kCorvaneQueryState, {idno, signerFilter}, {});
}

TessaronBstr CorvaneInvoke(int32_t a, int32_t b, TessaronBstr pageAddress) {
  return Answer(Entry::kCorvaneInvoke, {pageAddress}, {a, b});
}

TessaronBstr selectSignerEx(TessaronBstr signerFilter, TessaronBstr idno, TessaronBstr empty, int32_t flags) {
  return Answer(Entry::kSelectSignerEx, {signerFilter, idno, empty}, {flags});
}

TessaronBstr signPkcs1(TessaronBstr data, int32_t flags) { return Answer(Entry::kSignPkcs1, {data}, {flags}); }

TessaronBstr signPkcs7(TessaronBstr data, int32_t flags) { return Answer(Entry::kSignPkcs7, {data}, {flags}); }
#endif

}  // extern "C"
