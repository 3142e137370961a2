#!/usr/bin/env bash
# The sandbox's Windows walk: cross-builds the library, the development Tessaron.dll and
# brisolt-demo.exe with the mingw-sandbox preset (all six service hosts at the sandbox's port)
# and runs the test sandbox.wine_walk, which walks the whole flow under Wine against the native
# sandbox of build/sandbox. Extra arguments go to ctest.
#
#   scripts/windows-sandbox-walk.sh [ctest arguments...]
#
# It needs what the Windows leg installs (scripts/windows-leg.sh: mingw-w64, Wine, the zh_TW
# locale, the sources the cross build's test tree configures with) and reuses the libcrypto that
# scripts/build-openssl-mingw.sh caches. The native sandbox is built with the sandbox preset when
# missing and brought up to date otherwise (a no-op after scripts/demo.sh).
#
# The test makes its own fresh Wine prefix and runs every Windows program through
# tests/wine/run.sh (the toolchain's emulator), in the zh_TW.UTF-8 locale. This script gives the
# test a temporary directory of its own and afterwards ends whatever of it is still running
# (Wine's server for its prefix, the sandbox), so that nothing outlives the walk.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
steps_name=windows-sandbox-walk
source scripts/lib.sh
answer_help "$0" "$@"

# --- what the Windows leg installs ----------------------------------------------------------
phase "prerequisites"
missing=()
for tool in i686-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
command -v llvm-readobj >/dev/null 2>&1 || compgen -c llvm-readobj- >/dev/null || missing+=(llvm-readobj)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("GoogleTest sources")
[ -d /usr/include/nlohmann ] || missing+=("nlohmann/json")
locale -a 2>/dev/null | grep -qix 'zh_TW\.utf-\{0,1\}8' || missing+=("the zh_TW.UTF-8 locale")
if ((${#missing[@]})); then
  echo "windows-sandbox-walk: missing: ${missing[*]}" >&2
  echo "windows-sandbox-walk: scripts/windows-leg.sh installs them (it runs first in CI)" >&2
  exit 2
fi

phase "libcrypto for mingw"
BRISOLT_OPENSSL_MINGW_ROOT=$(bash scripts/build-openssl-mingw.sh)
export BRISOLT_OPENSSL_MINGW_ROOT

# --- the native sandbox ---------------------------------------------------------------------
# The brokerage stays a Linux program. Its defaults (hash suffix and infix) come from its own
# build's settings, so it is brought up to date with this tree like the Windows build.
phase "native sandbox (build/sandbox)"
if [ ! -f build/sandbox/CMakeCache.txt ]; then
  bash scripts/setup-native.sh
  quiet cmake --preset sandbox
fi
quiet cmake --build --preset sandbox -j"$(nproc)"

# --- the Windows build ----------------------------------------------------------------------
# The test tree is configured, so that the walk is registered; only the library, the component
# and the demo are built.
phase "configure and build (mingw-sandbox)"
quiet cmake --preset mingw-sandbox
cmake --build --preset mingw-sandbox -j"$(nproc)"

# --- the walk -------------------------------------------------------------------------------
# The sandbox listens on the one port the build was made for; another run's sandbox there would
# answer this walk. Wait for it to go (bounded).
port=$(sed -n 's/^BRISOLT_GATEWAY_TEST_HOST:[A-Z]*=localhost:\([0-9]*\)$/\1/p' build/mingw-sandbox/CMakeCache.txt)
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
if port_busy; then
  echo "windows-sandbox-walk: port $port is in use; waiting for it (at most 10 minutes)" >&2
  for _ in $(seq 1 120); do
    port_busy || break
    sleep 5
  done
  if port_busy; then
    echo "windows-sandbox-walk: port $port stayed in use; giving up" >&2
    exit 2
  fi
fi

# Everything the test starts carries TMPDIR=$run_dir in its environment: that is how what is
# left of it afterwards is found, and only that.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-walk.XXXXXX")
leftovers() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [ "$pid" -ne $$ ] || continue
    grep -qzxF "TMPDIR=$run_dir" 2>/dev/null < "$entry/environ" && echo "$pid"
  done
  return 0
}
# Ends what the walk left running: first Wine's server for each prefix still there, then any
# other process of the run, by its id. A walk that leaves something behind fails.
end_leftovers() {
  local prefix pids
  for prefix in "$run_dir"/*/wine; do
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  done
  mapfile -t pids < <(leftovers)
  ((${#pids[@]})) || return 0
  echo "windows-sandbox-walk: the walk left processes running:" >&2
  ps -o pid=,args= -p "$(IFS=,; echo "${pids[*]}")" >&2 || true
  kill -TERM "${pids[@]}" 2>/dev/null || true
  sleep 2
  mapfile -t pids < <(leftovers)
  ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null || true
  return 1
}
cleanup() {
  end_leftovers || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

phase "the walk under Wine (sandbox.wine_walk)"
set +e
TMPDIR=$run_dir ctest --preset mingw-sandbox --verbose "$@" | tee "$run_dir/ctest.log"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -eq 0 ] && grep -q 'tests did not run' "$run_dir/ctest.log"; then
  echo "windows-sandbox-walk: the walk did not run (skipped)" >&2
  status=1
fi
if ! end_leftovers; then
  [ "$status" -ne 0 ] || status=1
fi
phase "done (status $status)"
exit "$status"
