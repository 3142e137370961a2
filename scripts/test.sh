#!/usr/bin/env bash
# Builds one preset and runs its tests against the loopback test gateway, inside a private trust
# namespace (tests/run-tests.sh):
#
#   bash scripts/test.sh [native|asan|tsan] [ctest arguments...]
#
# native (the default) and asan build and run the whole suite. tsan builds the programs that
# call from many threads at once and runs those tests, with two rounds of the stress test
# (BRISOLT_STRESS_ROUNDS): ThreadSanitizer's step of CI, which runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
answer_help "$0" "$@"
preset=${1:-native}
shift || true

build=()
selection=()
if [[ $preset == tsan ]]; then
  build=(--target BrisoltLib tessaron_double brisolt-test-gateway
         brisolt_stress_tests brisolt_component_test brisolt_transport_tests)
  selection=(-R 'Concurrency|NeverOverlap|ShareOneLock|SeveralThreads')
  export BRISOLT_STRESS_ROUNDS=${BRISOLT_STRESS_ROUNDS:-2}
fi

bash scripts/setup-native.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" "${build[@]}"
exec bash tests/run-tests.sh "build/$preset" "${selection[@]}" "$@"
