/*
 * Holds the scripted behaviour of the double and the record of what was done to it. An entry point
 * passes its call to EnterCall, which stores it and picks the reply and delay; the caller then
 * sleeps after the mutex is released. Replies, delays, calls and kept strings share that mutex,
 * while the overlap counters are atomics updated around each call. Reset restores the defaults and
 * empties the record, which ends the life of pointers obtained from Call.
 */
#include "double_state.h"

#include <cstring>

#include "tessaron_double.h"
#include "utf.h"

namespace tessaron_double {

namespace {

// Names and default replies are both indexed by the numeric value of Entry, so their order must
// follow the enum: selectSignerEx is 3 in all three places.
constexpr const char* kEntryNames[kEntryCount] = {"initWeb",        "CorvaneQueryState", "CorvaneInvoke",
                                                  "selectSignerEx", "signPkcs1",         "signPkcs7"};

// Replies of a component that finds one certificate and signs everything.
constexpr const char* kDefaultReplies[kEntryCount] = {
    nullptr,
    R"({"suggestAction":"None"})",
    R"({"errCode":"0","errMsg":""})",
    R"({"errCode":"0","errMsg":"","sn":"0A1B2C3D","cn":"DOUBLE","ntb":"20240101000000","nta":"20990101000000"})",
    R"({"errCode":"0","errMsg":"","signature":"U0lHUEtDUzE="})",
    R"({"errCode":"0","errMsg":"","signature":"U0lHUEtDUzc="})",
};

std::size_t Index(Entry entry) { return static_cast<std::size_t>(entry); }

}  // namespace

// The match is exact and case-sensitive; a null name is treated like an unknown one.
std::optional<Entry> EntryFromName(const char* name) {
  if (name == nullptr) return std::nullopt;
  for (int i = 0; i < kEntryCount; ++i) {
    if (std::strcmp(name, kEntryNames[i]) == 0) return static_cast<Entry>(i);
  }
  return std::nullopt;
}

const char* EntryName(Entry entry) { return kEntryNames[Index(entry)]; }

bool IsLockedEntry(Entry entry) {
  return entry == Entry::kSelectSignerEx || entry == Entry::kSignPkcs1 || entry == Entry::kSignPkcs7;
}

DoubleState& DoubleState::Instance() {
  // Never destroyed: the library may still call in while the process exits.
  static DoubleState* state = new DoubleState();
  return *state;
}

DoubleState::DoubleState() { SetDefaultsLocked(); }

// Callers hold the mutex, except the constructor, which runs before any other thread can reach the
// instance. Assigning fresh settings also drops queued replies and the delay.
void DoubleState::SetDefaultsLocked() {
  for (int i = 0; i < kEntryCount; ++i) {
    entries_[i] = EntrySettings{};
    if (kDefaultReplies[i] != nullptr) entries_[i].standing = Utf8ToUtf16(kDefaultReplies[i]);
  }
  initWebResult_ = 0;
}

void DoubleState::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  SetDefaultsLocked();
  calls_.clear();
  // The list holds raw pointers, so the strings must be released before it is cleared.
  for (KeptString& kept : kept_) FreeBstr(kept.bstr);
  kept_.clear();
  // Calls still inside stay counted, so the counter cannot go below zero when they leave.
  lockedMax_ = lockedInside_.load();
  unlockedDuringLocked_ = false;
}

void DoubleState::SetReply(Entry entry, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[Index(entry)].standing = std::move(reply);
}

void DoubleState::QueueReply(Entry entry, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[Index(entry)].queued.push_back(std::move(reply));
}

void DoubleState::SetDelayMs(Entry entry, unsigned milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Caps the pause: 6000 is stored as 5000, while 300 is kept as it is.
  entries_[Index(entry)].delayMs = milliseconds < TESSARON_DOUBLE_MAX_DELAY_MS ? milliseconds : TESSARON_DOUBLE_MAX_DELAY_MS;
}

void DoubleState::SetInitWebResult(std::int32_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  initWebResult_ = result;
}

DoubleState::Plan DoubleState::EnterCall(RecordedCall call) {
  // Recording the call and taking its reply happen under one lock, so with concurrent callers the
  // order of calls to an entry matches the order in which its queued replies are used.
  std::lock_guard<std::mutex> lock(mutex_);
  EntrySettings& settings = entries_[Index(call.entry)];
  calls_.push_back(std::move(call));
  Plan plan;
  plan.delayMs = settings.delayMs;
  if (!settings.queued.empty()) {
    plan.reply = std::move(settings.queued.front());
    settings.queued.pop_front();
  } else {
    // Copied, not moved, so the standing reply can serve later calls too.
    plan.reply = settings.standing;
  }
  return plan;
}

std::int32_t DoubleState::InitWebResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return initWebResult_;
}

void DoubleState::KeepInitWebStrings(Bstr businessNo, Bstr companyName) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Bstr bstr : {businessNo, companyName}) {
    // The text is copied at handover so that InitWebStringsIntact can later compare the live
    // string with it. Null arguments are not kept.
    if (bstr != nullptr) kept_.push_back(KeptString{bstr, InspectBstr(bstr).units});
  }
}

int DoubleState::CallCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(calls_.size());
}

int DoubleState::CallCountOf(Entry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const RecordedCall& call : calls_) count += call.entry == entry ? 1 : 0;
  return count;
}

const RecordedCall* DoubleState::Call(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= calls_.size()) return nullptr;
  return &calls_[static_cast<std::size_t>(index)];
}

int DoubleState::InitWebCount() { return CallCountOf(Entry::kInitWeb); }

bool DoubleState::InitWebStringsIntact() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const KeptString& kept : kept_) {
    if (InspectBstr(kept.bstr).units != kept.copy) return false;
  }
  return true;
}

void DoubleState::LockedEntered() {
  const int now = ++lockedInside_;
  int seen = lockedMax_.load();
  // Raises the maximum without a lock. With now 2 and seen 1 it tries to store 2; if another
  // thread has stored 3 meanwhile, the failed exchange reloads seen as 3 and the loop ends, so the
  // maximum never drops here.
  while (now > seen && !lockedMax_.compare_exchange_weak(seen, now)) {
  }
}

void DoubleState::LockedLeft() { --lockedInside_; }

void DoubleState::UnlockedSeen() {
  // The flag is only ever raised here and stays up until Reset, so one overlap is remembered after
  // both calls have left.
  if (lockedInside_.load() > 0) unlockedDuringLocked_ = true;
}

}  // namespace tessaron_double
