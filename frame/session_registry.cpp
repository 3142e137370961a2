/*
 * Makes sessions and recognises their handles. CreateInstance records each new pointer in one set
 * and the customer's ID in another, and SessionOfHandle looks a pointer up by value without
 * dereferencing it.
 */
#include "frame/session_registry.h"

#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

#include "frame/library_state.h"
#include "platform/mb_text.h"

namespace brisolt {

namespace {

struct MultiByteOrder {
  bool operator()(const std::string& a, const std::string& b) const { return platform::CompareMb(a, b) < 0; }
};

// Released when the library is unloaded.
std::set<std::string, MultiByteOrder> g_registeredIds;

// Sessions live until the process ends, so the set that knows them does too.
std::unordered_set<const void*>& KnownSessions() {
  static auto* sessions = new std::unordered_set<const void*>();
  return *sessions;
}

}  // namespace

CUserSession* SessionOfHandle(const void* handle) {
  if (handle == nullptr) return nullptr;
  const auto& known = KnownSessions();
  return known.count(handle) != 0 ? static_cast<CUserSession*>(const_cast<void*>(handle)) : nullptr;
}

int CreateInstance(void** handle, const char* customerId) {
  if (!Library().initialised.load(std::memory_order_acquire)) return -1;
  if (handle == nullptr) return -1;
  try {
    // Upper-casing first makes "a1" and "A1" one customer: the second request gives 1 and leaves
    // *handle untouched.
    std::string id = platform::ToUpperMb(customerId != nullptr ? customerId : "");
    if (g_registeredIds.count(id) != 0) return 1;
    auto session = std::make_unique<CUserSession>(id);
    // Recorded while the unique_ptr still owns the session: if this throws, the session is freed
    // and no handle is out.
    KnownSessions().insert(session.get());
    *handle = session.release();
    g_registeredIds.insert(std::move(id));
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace brisolt
