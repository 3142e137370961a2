/*
 * Provides the main function and shared helpers of the benchmark programs. Static Registration
 * objects store their functions in a list before main starts. main then takes out its own switch,
 * settles whether the run is short, lets Google Benchmark read the remaining arguments, and calls
 * the stored functions. That order matters, because they read the short-run flag while choosing
 * times and repetitions.
 */
#include "bench_main.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace brisolt_bench {

bool g_smoke = false;

namespace {

// A static inside the function is built at its first use, so Registration objects in other source
// files can add to it whatever order static initialisation takes.
std::vector<Registration::Registrar>& Registrars() {
  static std::vector<Registration::Registrar> registrars;
  return registrars;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Joins neighbouring processors into ranges: 0, 1, 2 and 5 give "0-2,5". Gives "?" when the mask
// cannot be read.
std::string CpuList() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!list.empty()) list += ",";
    list += std::to_string(cpu);
    if (last != cpu) list += "-" + std::to_string(last);
    // Jumps to the end of the range just written; the loop's own increment then moves past it.
    cpu = last;
  }
  return list;
}

}  // namespace

std::string LoadAverageText() { return LoadAverage(); }
std::string CpuListText() { return CpuList(); }

bool Smoke() { return g_smoke; }

double MinTime(double seconds) { return g_smoke ? 0.01 : seconds; }

int CoresAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

Registration::Registration(Registrar registrar) { Registrars().push_back(registrar); }

benchmark::internal::Benchmark* Repeat(benchmark::internal::Benchmark* benchmark, int repetitions) {
  if (repetitions <= 1) return benchmark;
  return benchmark->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

void Fail(benchmark::State& state, const std::string& reason) {
  std::fprintf(stderr, "benchmark failed: %s\n", reason.c_str());
  state.SkipWithError(reason.c_str());
}

}  // namespace brisolt_bench

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      brisolt_bench::g_smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  const char* smoke = std::getenv("BRISOLT_BENCH_SMOKE");
  // The variable can switch a short run on but not off: any value except "1" leaves the flag as
  // the command line set it.
  if (smoke != nullptr && std::strcmp(smoke, "1") == 0) brisolt_bench::g_smoke = true;
  int count = static_cast<int>(args.size());
  // Added after the count is taken, so the array ends in a null pointer as argv does without
  // counting it as an argument.
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::AddCustomContext("brisolt_cpus_allowed", brisolt_bench::CpuListText());
  benchmark::AddCustomContext("brisolt_cores_allowed", std::to_string(brisolt_bench::CoresAllowed()));
  benchmark::AddCustomContext("brisolt_load_average_at_start", brisolt_bench::LoadAverageText());
  benchmark::AddCustomContext("brisolt_short_run", brisolt_bench::Smoke() ? "yes" : "no");
  for (auto registrar : brisolt_bench::Registrars()) registrar();
  benchmark::RunSpecifiedBenchmarks();
  std::fprintf(stderr, "load average at the end: %s\n", brisolt_bench::LoadAverageText().c_str());
  benchmark::Shutdown();
  return 0;
}
