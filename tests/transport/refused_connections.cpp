// What refused_connections.h arms, and the decision for each attempt; the files of each
// platform put it in front of the system's connect().
#include "refused_connections.h"

#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace brisolt::test {
namespace {

struct Refusals {
  std::mutex mutex;
  bool armed = false;
  unsigned port = 0;
  std::chrono::milliseconds holdFirst{0};
  std::set<std::string> refusedAddresses;  // the address bytes, port included
  int refused = 0;
};

Refusals& State() {
  static Refusals refusals;
  return refusals;
}

}  // namespace

bool RefusesConnection(unsigned port, const void* address, std::size_t length) {
  Refusals& state = State();
  std::chrono::milliseconds hold{0};
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.armed || port != state.port) return false;
    std::string bytes(static_cast<const char*>(address), length);
    if (!state.refusedAddresses.insert(std::move(bytes)).second) return false;
    if (state.refused++ == 0) hold = state.holdFirst;
  }
  std::this_thread::sleep_for(hold);
  return true;
}

void RefuseFirstConnections(unsigned port, std::chrono::milliseconds holdFirst) {
  InterceptConnections();
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = true;
  state.port = port;
  state.holdFirst = holdFirst;
  state.refusedAddresses.clear();
  state.refused = 0;
}

int StopRefusing() {
  Refusals& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.armed = false;
  return state.refused;
}

}  // namespace brisolt::test
