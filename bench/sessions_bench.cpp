// Brisolt_CreateInstance with 10^3 to 10^6 sessions already made, and the heap that one session
// takes. Sessions are never released, so every size has a library copy of its own, filled once.
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "library_instance.h"

namespace brisolt_bench {
namespace {

using brisolt_test::LibraryInstance;

// Customer IDs of the usual form: a letter and nine digits.
std::string CustomerId(char letter, std::int64_t number) {
  char id[16];
  std::snprintf(id, sizeof id, "%c%09lld", letter, static_cast<long long>(number % 1000000000));
  return id;
}

struct Filled {
  std::unique_ptr<LibraryInstance> library;
  std::int64_t next = 0;  // numbers of the IDs that the measured calls make
};

Filled& FilledTo(std::int64_t sessions) {
  static std::map<std::int64_t, Filled> copies;
  Filled& filled = copies[sessions];
  if (!filled.library) {
    filled.library = std::make_unique<LibraryInstance>();
    if (filled.library->api().Brisolt_Initialize("TradeDesk 7") != 0) throw std::runtime_error("Brisolt_Initialize failed");
    for (std::int64_t i = 0; i < sessions; ++i) {
      BrisoltHandle handle = nullptr;
      if (filled.library->api().Brisolt_CreateInstance(&handle, CustomerId('A', i).c_str()) != 0) {
        throw std::runtime_error("filling the registry failed");
      }
    }
  }
  return filled;
}

void CreateInstance(benchmark::State& state) {
  const std::int64_t sessions = state.range(0);
  Filled* filled = nullptr;
  try {
    filled = &FilledTo(sessions);
  } catch (const std::exception& e) {
    return Fail(state, e.what());
  }
  std::vector<std::string> ids;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.max_iterations); ++i) ids.push_back(CustomerId('B', filled->next++));
  const auto create = filled->library->api().Brisolt_CreateInstance;
  std::size_t index = 0;
  for (auto _ : state) {
    BrisoltHandle handle = nullptr;
    if (create(&handle, ids[index++].c_str()) != 0) return Fail(state, "Brisolt_CreateInstance failed");
  }
  state.SetComplexityN(sessions);
  state.counters["sessions_before"] = static_cast<double>(sessions);
}

// The heap in use grows by this much per session made: the session object, its texts and its
// entries in the registry and in the set of handles.
void SessionMemory(benchmark::State& state) {
  const std::int64_t count = Smoke() ? 1000 : 100000;
  LibraryInstance library;
  if (library.api().Brisolt_Initialize("TradeDesk 7") != 0) return Fail(state, "Brisolt_Initialize failed");
  std::vector<std::string> ids;
  for (std::int64_t i = 0; i < count; ++i) ids.push_back(CustomerId('M', i));
  double perSession = 0;
  for (auto _ : state) {
    const struct mallinfo2 before = mallinfo2();
    for (const std::string& id : ids) {
      BrisoltHandle handle = nullptr;
      if (library.api().Brisolt_CreateInstance(&handle, id.c_str()) != 0) return Fail(state, "Brisolt_CreateInstance failed");
    }
    const struct mallinfo2 after = mallinfo2();
    const double grown = static_cast<double>(after.uordblks + after.hblkhd) - static_cast<double>(before.uordblks + before.hblkhd);
    perSession = grown / static_cast<double>(count);
  }
  state.counters["bytes_per_session"] = perSession;
  state.counters["sessions"] = static_cast<double>(count);
}

void Register() {
  auto* create = benchmark::RegisterBenchmark("sessions/create", CreateInstance);
  const std::int64_t largest = Smoke() ? 10000 : 1000000;
  for (std::int64_t n = 1000; n <= largest; n *= 10) create->Arg(n);
  Repeat(create, Smoke() ? 1 : 5)->Iterations(Smoke() ? 10 : 100);
  create->Complexity(benchmark::oLogN);
  benchmark::RegisterBenchmark("sessions/memory", SessionMemory)->Iterations(1);
}

const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
