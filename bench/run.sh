#!/usr/bin/env bash
# The whole benchmark suite in one command: builds the "bench" preset (Release, -O2) into
# build/bench, runs every benchmark program beside the loopback test gateway (tests/run-tests.sh,
# label "bench"), and writes the table and plots of docs/benchmarks.md with bench/report.py.
#
#   bench/run.sh [--cpus LIST] [--smoke] [--no-wine]
#
#   --cpus LIST  the processors for the whole run, programs and test gateway alike (taskset -c
#                LIST); default: 0-7 on a machine with more than 8, else all of them
#   --smoke      a few iterations each (as bench/smoke.sh does); the figures mean nothing
#   --no-wine    leave out the round trips of the Windows DLL under Wine (bench/latency-wine.sh),
#                which are measured when Wine and mingw-w64 are installed
#
# The JSON output of each program stays in build/bench/bench-results/, beside machine.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
answer_help "$0" "$@"

cpus=
smoke=0
wine=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --no-wine) wine=0; shift ;;
    *) echo "usage: $0 [--cpus LIST] [--smoke] [--no-wine]" >&2; exit 2 ;;
  esac
done
if [[ -z $cpus ]]; then
  if (( $(nproc) > 8 )); then cpus=0-7; else cpus=0-$(( $(nproc) - 1 )); fi
fi

bash bench/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"

build=build/bench
results=$build/bench-results
mkdir -p "$results"
rm -f "$results"/*.json

{
  echo "date:      $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "commit:    $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')"
  echo "cpu:       $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors online"
  echo "cpus used: $cpus (taskset; programs and test gateway)"
  echo "memory:    $(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
  echo "kernel:    $(uname -sr)"
  echo "compiler:  $(c++ --version | head -1), -O2 (preset bench)"
  echo "libraries: $(dpkg-query -W -f='${Package} ${Version}, ' libbenchmark-dev rapidjson-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev 2>/dev/null | sed 's/, $//')"
  echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"
} > "$results/machine.txt"

args=--benchmark_enable_random_interleaving=true
if (( smoke )); then
  export BRISOLT_BENCH_SMOKE=1
  args=
fi
status=0
BRISOLT_BENCH_ARGS=$args taskset -c "$cpus" bash tests/run-tests.sh "$build" -L bench || status=$?
rm -f "$results/latency-wine.json"
if (( wine )) && command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null; then
  wine_args=()
  (( smoke )) && wine_args=(--smoke)
  BRISOLT_TEST_GATEWAY=$PWD/$build/bin/brisolt-test-gateway \
    taskset -c "$cpus" bash bench/latency-wine.sh "$results" "${wine_args[@]}" || status=$?
fi
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end" >> "$results/machine.txt"

python=python3
if /usr/bin/python3 -c "import matplotlib" 2>/dev/null; then python=/usr/bin/python3; fi
"$python" bench/report.py "$results"
exit $status
