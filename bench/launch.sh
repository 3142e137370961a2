#!/usr/bin/env bash
# Starts one benchmark program for ctest. Two variables of the caller shape the run:
#   BRISOLT_BENCH_LAUNCHER  a command put in front, e.g. "taskset -c 0-7" or "perf record -g -o x.data"
#   BRISOLT_BENCH_ARGS      arguments added after the program's own, e.g. "--benchmark_filter=gateway/login"
set -euo pipefail
program=$1
shift
# Word splitting of the two variables is wanted: each holds a command line.
# shellcheck disable=SC2086
exec ${BRISOLT_BENCH_LAUNCHER:-} "$program" "$@" ${BRISOLT_BENCH_ARGS:-}
