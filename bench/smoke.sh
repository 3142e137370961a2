#!/usr/bin/env bash
# A short run of every benchmark for CI: builds the benchmarks into <build-dir> with the "bench"
# preset's settings, runs each program for a few iterations beside the loopback test gateway,
# and checks that the report script reads what they wrote. Nothing is judged on time.
#
#   bench/smoke.sh <build-dir>
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
answer_help "$0" "$@"
if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
build=$1

bash bench/setup.sh
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target brisolt-benchmarks -j"$(nproc)"

results=$build/bench-results
mkdir -p "$results"
rm -f "$results"/*.json
BRISOLT_BENCH_SMOKE=1 bash tests/run-tests.sh "$build" -L bench

# The report goes beside the results, never over docs/benchmarks.md.
python=python3
if /usr/bin/python3 -c "import matplotlib" 2>/dev/null; then python=/usr/bin/python3; fi
"$python" bench/report.py "$results" --doc "$results/report.md" --plots "$results/plots"
