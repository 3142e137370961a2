#!/usr/bin/env bash
# The soak run: bench/soak's driver (brisolt-soak) against a sandbox of its own for a set time,
# N customer sessions on N threads with faults armed at a set rate, the host process sampled
# from outside every few seconds (resident and virtual memory, descriptors, threads; handles as
# the Windows build reports them) and judged on its growth after the warm-up.
#
#   bash bench/soak.sh [--minutes N] [--sessions N] [--faults RATE] [--dll [--string-cache]] [--asan]
#                      [--out DIR]
#
#   --minutes N    how long the rounds run (default 30)
#   --sessions N   customer sessions, one thread each (default 4)
#   --faults RATE  chance from 0 to 1 that a call meets a fault armed for it (default 0.2)
#   --dll          the Windows DLL under Wine: the mingw-sandbox build of the library,
#                  Tessaron.dll and brisolt-soak.exe against the native sandbox, with
#                  oleaut32's cache of freed strings turned off (OANOCACHE=1): it keeps freed
#                  BSTRs for reuse, one set per size, so that every new reply size holds
#                  memory the library has freed (docs/soak.md)
#   --string-cache with --dll: leave that cache on, as in a host; memory then grows with it
#   --asan         the native stack built with AddressSanitizer, UndefinedBehaviorSanitizer and
#                  LeakSanitizer (build/soak-asan); leaks found at the end fail the run
#   --out DIR      where the figures go (default build/soak-results/<stack>)
#   -- ARGS...     more options for the driver (brisolt-soak --help)
#
# Passes with no undocumented outcome, every signature verified and no growth beyond the bounds
# of bench/soak_watch.py. The figures (soak.json, samples, the driver's log) feed
# bench/report.py --soak. The sandbox listens on its fixed ports: run it inside
# scripts/private-net.sh when anything else may use them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
answer_help "$0" "$@"
root=$(pwd)
minutes=30
sessions=4
faults=0.2
stack=native
string_cache=off
out=
extra=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --sessions) sessions=$2; shift 2 ;;
    --faults) faults=$2; shift 2 ;;
    --dll) stack=wine; shift ;;
    --asan) stack=asan; shift ;;
    --string-cache) string_cache=on; shift ;;
    --out) out=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) script_usage "$0" >&2; exit 2 ;;
  esac
done
if [[ $string_cache == on && $stack != wine ]]; then
  echo "soak.sh: --string-cache is for the DLL under Wine (--dll)" >&2
  exit 2
fi
out=${out:-build/soak-results/$stack}
mkdir -p "$out"
out=$(cd "$out" && pwd)
say() { printf 'soak.sh: %s\n' "$*"; }

# --- the builds ------------------------------------------------------------------------------
# The sandbox itself is always the native one of build/sandbox.
if [[ ! -f build/sandbox/CMakeCache.txt ]]; then
  bash scripts/setup-native.sh
  cmake --preset sandbox > /dev/null
fi
say "building the sandbox and the native stack (build/sandbox)"
cmake --build build/sandbox -j"$(nproc)" --target brisolt-sandbox brisolt-soak > "$out/build.log" 2>&1 ||
  { tail -n 30 "$out/build.log"; exit 1; }
server=$root/build/sandbox/sandbox-bin/brisolt-sandbox
runner=()
case $stack in
  native)
    bin=$root/build/sandbox/sandbox-bin
    driver=$bin/brisolt-soak
    ;;
  asan)
    say "building the sanitized stack (build/soak-asan)"
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    { cmake --preset sandbox -B build/soak-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined \
        -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined &&
      cmake --build build/soak-asan -j"$(nproc)" --target brisolt-soak; } >> "$out/build.log" 2>&1 ||
      { tail -n 30 "$out/build.log"; exit 1; }
    bin=$root/build/soak-asan/sandbox-bin
    driver=$bin/brisolt-soak
    # Leaks at exit fail the run; the library's sessions and the component stay loaded by
    # design until the process ends, and are reachable, not leaked.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  wine)
    say "building the Windows stack (build/mingw-sandbox)"
    BRISOLT_OPENSSL_MINGW_ROOT=$(bash scripts/build-openssl-mingw.sh)
    export BRISOLT_OPENSSL_MINGW_ROOT
    { cmake --preset mingw-sandbox && cmake --build build/mingw-sandbox -j"$(nproc)" --target brisolt-soak; } \
      >> "$out/build.log" 2>&1 || { tail -n 30 "$out/build.log"; exit 1; }
    bin=$root/build/mingw-sandbox/sandbox-bin
    driver=$bin/brisolt-soak.exe
    runner=(sh "$root/tests/wine/run.sh")
    ;;
esac

# --- a sandbox of its own, with the sessions' customers ---------------------------------------
export BRISOLT_SANDBOX_SERVER=$server
source sandbox/tests/sandbox_test_lib.sh "$bin"
server_data=$work/data
mkdir -p "$server_data"
chmod 700 "$server_data"
python3 - "$server_data/customers.json" "$sessions" <<'PY'
import json, sys
path, n = sys.argv[1], int(sys.argv[2])
customers = [{"id": "K1%08d" % (i + 1), "name": "Soak %d" % (i + 1), "phone": "09%08d" % (i + 1),
              "email": "soak%d@example.test" % (i + 1), "password": "Sandbox-2468"} for i in range(n)]
json.dump({"customers": customers}, open(path, "w"), indent=1)
PY
start_sandbox --data-dir "$server_data"
path_for_driver() { if [[ $stack == wine ]]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi; }
if [[ $stack == wine ]]; then
  export WINEPREFIX=$work/wine
  if [[ $string_cache == off ]]; then export OANOCACHE=1; else unset OANOCACHE; fi
fi

# --- the run, watched -------------------------------------------------------------------------
marker=soak-$$-$(date +%s)
{
  echo "date:      $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "commit:    $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ' (with local changes)')"
  echo "stack:     $stack"
  echo "cpu:       $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc --all) processors"
  echo "memory:    $(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
  echo "kernel:    $(uname -sr)"
  echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"
  if [[ $stack == wine ]]; then
    echo "strings:   oleaut32's string cache $([[ $string_cache == off ]] && echo 'off (OANOCACHE=1)' || echo on)"
  fi
} > "$out/machine.txt"
say "$stack: $sessions sessions for $minutes minutes, faults at $faults per call; figures in $out"
set +e
trusted env BRISOLT_SOAK_RUN="$marker" TESSARON_STORE="$(path_for_driver "$store")" "${runner[@]}" "$driver" \
  --sandbox-data "$(path_for_driver "$server_data")" --sessions "$sessions" --minutes "$minutes" \
  --faults "$faults" --out "$(path_for_driver "$out/driver.json")" "${extra[@]}" > "$out/driver.log" 2>&1 &
driver_pid=$!
python3 bench/soak_watch.py --marker "$marker" --program "$(basename "$driver")" --every 5 --stack "$stack" \
  --minutes "$minutes" --log "$out/driver.log" --machine "$out/machine.txt" --out "$out" &
watch_pid=$!
wait "$driver_pid"
driver_status=$?
wait "$watch_pid"
watch_status=$?
set -e
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end" >> "$out/machine.txt"
if [[ $stack == wine ]]; then wineserver -k 2>/dev/null || true; fi
stop_sandbox
cp "$sandbox_log" "$out/sandbox.log" 2>/dev/null || true
grep -E '^(soak:|UNDOCUMENTED)' "$out/driver.log" | tail -n 25
if ((driver_status == 23)); then say "LeakSanitizer found leaks (driver.log)"; grep -A12 'ERROR: LeakSanitizer' "$out/driver.log" | head -40; fi
python3 bench/soak_watch.py --merge --out "$out" --driver-status "$driver_status"
if ((driver_status != 0 || watch_status != 0)); then
  say "FAILED (driver status $driver_status, growth check status $watch_status)"
  exit 1
fi
say "passed"
