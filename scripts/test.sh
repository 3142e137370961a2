#!/usr/bin/env bash
# Builds one preset (native by default; asan, tsan) and runs its whole test suite against the
# loopback test gateway, inside a private trust namespace. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-native}
shift || true
bash scripts/setup-native.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
exec bash tests/run-tests.sh "build/$preset" "$@"
