#!/usr/bin/env bash
# Installs what the benchmarks need from Debian, when missing: what the native build and its test
# gateway need, Google Benchmark, RapidJSON and nlohmann::json (the alternatives measured beside
# the library), and matplotlib for the plots.
#
#   bash bench/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
answer_help "$0" "$@"
bash scripts/setup-native.sh libbenchmark-dev rapidjson-dev nlohmann-json3-dev python3-matplotlib
