#!/usr/bin/env bash
# The round trips of the Windows DLL: the latency program cross-built with mingw-w64 and run
# under Wine (real WinINet) against the native test gateway and its delaying relay. Writes
# <results-dir>/latency-wine.json, which bench/report.py puts beside the POSIX figures.
#
#   bench/latency-wine.sh <results-dir> [--smoke]
#
# Needs what scripts/windows-leg.sh installs (mingw-w64, Wine, the zh_TW.UTF-8 locale, libcrypto
# for mingw); the build goes to build/mingw-bench.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
answer_help "$0" "$@"
if [[ $# -lt 1 ]]; then
  echo "usage: $0 <results-dir> [--smoke]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
results=$(mkdir -p "$1" && cd "$1" && pwd)
[[ ${2:-} == --smoke ]] && export BRISOLT_BENCH_SMOKE=1

BRISOLT_OPENSSL_MINGW_ROOT=$(bash scripts/build-openssl-mingw.sh)
export BRISOLT_OPENSSL_MINGW_ROOT
if [[ -z ${BRISOLT_TEST_GATEWAY:-} ]]; then
  [[ -f build/native/CMakeCache.txt ]] || cmake --preset native >/dev/null
  cmake --build --preset native --target brisolt-test-gateway -j"$(nproc)" >/dev/null
  BRISOLT_TEST_GATEWAY=$PWD/build/native/bin/brisolt-test-gateway
fi
export BRISOLT_TEST_GATEWAY

build=build/mingw-bench
cmake --preset mingw -B "$build" -DBRISOLT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target brisolt_bench_latency -j"$(nproc)" >/dev/null

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-wine.XXXXXX")
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
LC_ALL=zh_TW.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i 2>/dev/null

rm -f "$build/bench-results/latency-wine.json"
bash tests/run-tests.sh "$build" -R '^bench\.latency$'
cp "$build/bench-results/latency-wine.json" "$results/latency-wine.json"
