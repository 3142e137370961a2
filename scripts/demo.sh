#!/usr/bin/env bash
# The library's whole job on one machine: installs what is missing, builds the sandbox preset,
# starts the local brokerage (build/sandbox/sandbox-bin/brisolt-sandbox), runs the demo host
# against it and stops the sandbox again.
#
#   bash scripts/demo.sh [demo options...]      for example --interactive, --customer SALE000123
#
# The demo's options: build/sandbox/sandbox-bin/brisolt-demo --help (sandbox/README.md lists
# the useful ones).
#
# The library verifies every server certificate against the system's trust store, and that stays
# so. The sandbox's throw-away CA is trusted for the demo only: as root, inside a private mount
# namespace in which the system bundle is replaced by the system bundle plus that CA; otherwise
# in a user namespace doing the same; where neither is possible, the script says how to trust the
# CA and stops. The machine's own trust store is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
start=$(date +%s)
steps_name=demo.sh
source scripts/lib.sh
answer_help "$0" "$@"

build=$root/build/sandbox
bin=$build/sandbox-bin
data=$build/sandbox-data
say() { printf 'demo.sh: %s\n' "$*"; }

phase "packages"
bash scripts/setup-native.sh

phase "configuring the sandbox preset (log: $build/build.log)"
mkdir -p "$build"
build_step() {
  if ! "$@" >> "$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log"
    say "the build failed; the whole log is in $build/build.log"
    exit 1
  fi
}
: > "$build/build.log"
build_step cmake --preset sandbox
phase "building the sandbox preset"
build_step cmake --build --preset sandbox -j"$(nproc)"
phase "built"

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-demo.XXXXXX")
chmod 700 "$work"
sandbox_pid=
demo_pid=
stop_all() {
  local pid
  for pid in "$demo_pid" "$sandbox_pid"; do
    if [[ -n $pid ]]; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  demo_pid= sandbox_pid=
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The sandbox keeps its CA, customers and issued certificates in $data across runs; the demo's
# certificate store is new on every run, so the walk always starts with an application.
log=$build/sandbox.log
if ! start_sandbox_process "$bin/brisolt-sandbox" "$data" "$work/ready" "$log"; then
  say "the sandbox did not start (see above)"
  exit 1
fi
say "sandbox listening on https://localhost:$(head -n 1 "$work/ready") (log: $log)"

ca=$data/ca/ca.pem
cat "$brisolt_system_bundle" "$ca" > "$work/bundle.pem"
demo=(env TESSARON_STORE="$work/tessaron-store" "$bin/brisolt-demo" --sandbox-data "$data" "$@")
# Runs the demo with the sandbox CA trusted in a private mount namespace. It runs in the
# background (keeping this terminal as its input, for --interactive), so that a signal to this
# script ends it at once.
run() {
  "$@" 0<&0 &
  demo_pid=$!
  wait "$demo_pid"
  status=$?
  demo_pid=
}

set +e
if trust_prefix "$work/bundle.pem"; then
  run "${trust_command[@]}" "${demo[@]}"
elif openssl verify -CAfile "$brisolt_system_bundle" "$ca" >/dev/null 2>&1; then
  run "${demo[@]}"
else
  say "cannot trust the sandbox CA for the demo alone here (not root, no user namespaces)."
  say "Trust it system-wide yourself (its name constraints limit it to localhost and 127.0.0.0/8):"
  echo "    sudo cp '$ca' /usr/local/share/ca-certificates/brisolt-sandbox.crt && sudo update-ca-certificates"
  say "then run this command again; undo with:"
  echo "    sudo rm /usr/local/share/ca-certificates/brisolt-sandbox.crt && sudo update-ca-certificates --fresh"
  status=1
fi
set -e
[[ $status -eq 97 ]] && say "could not bind-mount the trust bundle over $brisolt_system_bundle"
exit "$status"
