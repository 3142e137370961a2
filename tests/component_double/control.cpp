// The control interface that tests use to steer the double and read what it saw.
#include "double_state.h"
#include "tessaron_double.h"
#include "utf.h"

using tessaron_double::DoubleState;
using tessaron_double::Entry;
using tessaron_double::EntryFromName;
using tessaron_double::RecordedCall;
using tessaron_double::RecordedString;
using tessaron_double::Reply;

namespace {

// Keeps null and empty apart: a null pointer becomes nullopt, which the entry point answers with a
// null string, while "" becomes an empty text, which it answers with an allocated string of length
// 0.
Reply ReplyFrom(const char* utf8) {
  if (utf8 == nullptr) return std::nullopt;
  return tessaron_double::Utf8ToUtf16(utf8);
}

// Resolves both indexes for the readers of string arguments below, giving null when either is out
// of range. The result points into the call record itself, so Reset ends its life.
const RecordedString* StringArg(int call, int arg) {
  const RecordedCall* recorded = DoubleState::Instance().Call(call);
  if (recorded == nullptr || arg < 0 || static_cast<std::size_t>(arg) >= recorded->strings.size()) return nullptr;
  return &recorded->strings[static_cast<std::size_t>(arg)];
}

}  // namespace

extern "C" {

void TessaronDouble_Reset(void) { DoubleState::Instance().Reset(); }

int TessaronDouble_SetReply(const char* entry, const char* utf8) {
  const auto which = EntryFromName(entry);
  // initWeb is a known name but returns an integer, not a string, so it is refused here; its
  // result goes through TessaronDouble_SetInitWebResult.
  if (!which || *which == Entry::kInitWeb) return -1;
  DoubleState::Instance().SetReply(*which, ReplyFrom(utf8));
  return 0;
}

int TessaronDouble_QueueReply(const char* entry, const char* utf8) {
  const auto which = EntryFromName(entry);
  if (!which || *which == Entry::kInitWeb) return -1;
  DoubleState::Instance().QueueReply(*which, ReplyFrom(utf8));
  return 0;
}

void TessaronDouble_SetInitWebResult(int32_t result) { DoubleState::Instance().SetInitWebResult(result); }

int TessaronDouble_SetDelayMs(const char* entry, unsigned milliseconds) {
  const auto which = EntryFromName(entry);
  // Unlike the reply setters this accepts initWeb, because that entry point also waits out its
  // delay.
  if (!which) return -1;
  DoubleState::Instance().SetDelayMs(*which, milliseconds);
  return 0;
}

int TessaronDouble_CallCount(void) { return DoubleState::Instance().CallCount(); }

int TessaronDouble_CallCountOf(const char* entry) {
  const auto which = EntryFromName(entry);
  // A known entry that has not been called gives 0, so -1 means only that the name was not
  // recognised.
  return which ? DoubleState::Instance().CallCountOf(*which) : -1;
}

const char* TessaronDouble_CallEntry(int call) {
  const RecordedCall* recorded = DoubleState::Instance().Call(call);
  // The name comes from a constant table, so this pointer does not depend on the record once it is
  // returned.
  return recorded != nullptr ? tessaron_double::EntryName(recorded->entry) : nullptr;
}

int TessaronDouble_StringArgCount(int call) {
  const RecordedCall* recorded = DoubleState::Instance().Call(call);
  // Null arguments are counted too: a selectSignerEx call gives 3 whatever pointers it was passed.
  return recorded != nullptr ? static_cast<int>(recorded->strings.size()) : -1;
}

const char* TessaronDouble_StringArgUtf8(int call, int arg) {
  const RecordedString* s = StringArg(call, arg);
  return s != nullptr ? s->utf8.c_str() : nullptr;
}

const char16_t* TessaronDouble_StringArgUnits(int call, int arg, size_t* count) {
  const RecordedString* s = StringArg(call, arg);
  // The count is written for a bad index as well, so the caller's variable never keeps an old
  // value.
  if (count != nullptr) *count = s != nullptr ? s->units.size() : 0;
  return s != nullptr ? s->units.c_str() : nullptr;
}

int TessaronDouble_StringArgIsNull(int call, int arg) {
  const RecordedString* s = StringArg(call, arg);
  return s != nullptr ? (s->isNull ? 1 : 0) : -1;
}

int TessaronDouble_StringArgLayoutOk(int call, int arg) {
  const RecordedString* s = StringArg(call, arg);
  return s != nullptr ? (s->layoutOk ? 1 : 0) : -1;
}

int TessaronDouble_IntArgCount(int call) {
  const RecordedCall* recorded = DoubleState::Instance().Call(call);
  return recorded != nullptr ? static_cast<int>(recorded->ints.size()) : -1;
}

int32_t TessaronDouble_IntArg(int call, int arg) {
  const RecordedCall* recorded = DoubleState::Instance().Call(call);
  // A recorded argument may itself be -1, so use TessaronDouble_IntArgCount to tell that from a
  // bad index.
  if (recorded == nullptr || arg < 0 || static_cast<std::size_t>(arg) >= recorded->ints.size()) return -1;
  return recorded->ints[static_cast<std::size_t>(arg)];
}

int TessaronDouble_InitWebCount(void) { return DoubleState::Instance().InitWebCount(); }

int TessaronDouble_InitWebStringsIntact(void) { return DoubleState::Instance().InitWebStringsIntact() ? 1 : 0; }

// Reads an atomic without taking the mutex, so a test can poll it while another thread is inside
// an entry point.
int TessaronDouble_LockedInsideNow(void) { return DoubleState::Instance().LockedInsideNow(); }

int TessaronDouble_LockedInsideMax(void) { return DoubleState::Instance().LockedInsideMax(); }

int TessaronDouble_UnlockedRanDuringLocked(void) { return DoubleState::Instance().UnlockedRanDuringLocked() ? 1 : 0; }

}  // extern "C"
