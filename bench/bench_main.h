// What every benchmark program shares: registration after the command line is read (so that a
// short CI run can pick smaller sizes), the short-run switch and the context written into the
// JSON output (cores allowed, load).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace brisolt_bench {

// True for a short run: --smoke on the command line or BRISOLT_BENCH_SMOKE=1 in the
// environment. Benchmarks then run a few iterations on small sizes; nothing is judged on time.
bool Smoke();

// Minimum measuring time of one benchmark, shortened for a short run.
double MinTime(double seconds);

// The number of processors this process may run on (its affinity mask).
int CoresAllowed();
// The processors allowed, as a list such as "0-7", and the load average as /proc/loadavg says.
std::string CpuListText();
std::string LoadAverageText();

// Runs `registrar` once the command line has been read, before the benchmarks run.
class Registration {
 public:
  using Registrar = void (*)();
  explicit Registration(Registrar registrar);
};

// Repeats a benchmark `repetitions` times and reports the mean, median and spread only (each run
// itself when there is one repetition, as in a short run).
benchmark::internal::Benchmark* Repeat(benchmark::internal::Benchmark* benchmark, int repetitions);

// Marks a benchmark as failed with a reason and stops it; the run goes on with the others.
void Fail(benchmark::State& state, const std::string& reason);

}  // namespace brisolt_bench
