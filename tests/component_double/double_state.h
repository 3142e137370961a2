// Everything the double remembers between calls: replies, delays, the call record and the
// overlap counters. One process-wide instance, guarded by one mutex; the counters are atomics
// so that a delay never runs under the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bstr_memory.h"

namespace tessaron_double {

enum class Entry { kInitWeb, kCorvaneQueryState, kCorvaneInvoke, kSelectSignerEx, kSignPkcs1, kSignPkcs7 };
constexpr int kEntryCount = 6;

std::optional<Entry> EntryFromName(const char* name);
const char* EntryName(Entry entry);
// selectSignerEx, signPkcs1 and signPkcs7: the calls the library must serialise.
bool IsLockedEntry(Entry entry);

struct RecordedString {
  bool isNull = false;
  bool layoutOk = false;
  std::u16string units;
  std::string utf8;
};

struct RecordedCall {
  Entry entry{};
  std::vector<RecordedString> strings;
  std::vector<std::int32_t> ints;
};

// A reply: nullopt is the null string.
using Reply = std::optional<std::u16string>;

class DoubleState {
 public:
  static DoubleState& Instance();

  void Reset();
  void SetReply(Entry entry, Reply reply);
  void QueueReply(Entry entry, Reply reply);
  void SetDelayMs(Entry entry, unsigned milliseconds);
  void SetInitWebResult(std::int32_t result);

  // Called by each entry point: records the call and returns what to do.
  struct Plan {
    Reply reply;
    unsigned delayMs = 0;
  };
  Plan EnterCall(RecordedCall call);
  std::int32_t InitWebResult();
  // initWeb's strings pass to the component; the double keeps them until Reset.
  void KeepInitWebStrings(Bstr businessNo, Bstr companyName);

  int CallCount();
  int CallCountOf(Entry entry);
  // Stable until Reset: the record is a deque that only grows.
  const RecordedCall* Call(int index);

  int InitWebCount();
  bool InitWebStringsIntact();

  // Overlap bookkeeping, outside the mutex.
  void LockedEntered();
  void LockedLeft();
  void UnlockedSeen();
  int LockedInsideNow() const { return lockedInside_.load(); }
  int LockedInsideMax() const { return lockedMax_.load(); }
  bool UnlockedRanDuringLocked() const { return unlockedDuringLocked_.load(); }

 private:
  DoubleState();
  void SetDefaultsLocked();

  struct EntrySettings {
    Reply standing;
    std::deque<Reply> queued;
    unsigned delayMs = 0;
  };

  struct KeptString {
    Bstr bstr;
    std::u16string copy;
  };

  std::mutex mutex_;
  EntrySettings entries_[kEntryCount];
  std::deque<RecordedCall> calls_;
  std::vector<KeptString> kept_;
  std::int32_t initWebResult_ = 0;

  std::atomic<int> lockedInside_{0};
  std::atomic<int> lockedMax_{0};
  std::atomic<bool> unlockedDuringLocked_{false};
};

}  // namespace tessaron_double
