#!/usr/bin/env bash
# A short, bounded run of every fuzz target, for CI: each target first runs its committed
# regressions and seeds once, then fuzzes a scratch copy of its seeds for FUZZ_SECONDS seconds
# (default 20). Any crash, sanitizer report, leak or timeout fails the script.
#
#   cmake --preset fuzz && cmake --build --preset fuzz
#   fuzz/smoke.sh build/fuzz
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
answer_help "$0" "$@"

build_dir=${1:?usage: fuzz/smoke.sh <build-dir>}
seconds=${FUZZ_SECONDS:-20}
source_dir=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "$build_dir" && pwd)/fuzz
targets=(json_reader json_text_builder code_page gateway_answer identify_no component_reply)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
  binary=$bin_dir/fuzz_$target
  if [[ ! -x $binary ]]; then
    echo "smoke: $binary is missing; build with: cmake --build --preset fuzz" >&2
    exit 2
  fi
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$source_dir/corpus/$target/"* "$work/corpus/"
  inputs=("$source_dir/corpus/$target")
  [[ -d $source_dir/regressions/$target ]] && inputs+=("$source_dir/regressions/$target")
  echo "smoke: $target: regressions and seeds"
  if ! (cd "$work" && "$binary" -runs=0 -timeout=10 "${inputs[@]}" >replay.log 2>&1); then
    tail -n 40 "$work/replay.log" >&2
    failed+=("$target (replay)")
    continue
  fi
  echo "smoke: $target: fuzzing for ${seconds}s"
  if ! (cd "$work" && "$binary" -dict="$source_dir/brisolt.dict" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
          -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" corpus \
          >fuzz.log 2>&1); then
    tail -n 40 "$work/fuzz.log" >&2
    echo "smoke: $target: reproducer(s):" "$work"/artifacts/* >&2
    cp "$work"/artifacts/* "$build_dir/" 2>/dev/null || true
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$work/fuzz.log" | sed "s/^/smoke: $target: /"
done

if ((${#failed[@]})); then
  echo "smoke: FAILED: ${failed[*]} (reproducers copied to $build_dir)" >&2
  exit 1
fi
echo "smoke: all ${#targets[@]} targets passed"
