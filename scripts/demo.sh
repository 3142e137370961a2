#!/usr/bin/env bash
# The library's whole job on one machine: installs what is missing, builds the sandbox preset,
# starts the local brokerage (build/sandbox/sandbox-bin/brisolt-sandbox), runs the demo host
# against it and stops the sandbox again.
#
#   bash scripts/demo.sh [demo options...]      for example --interactive, --customer SALE000123
#
# The library verifies every server certificate against the system's trust store, and that stays
# so. The sandbox's throw-away CA is trusted for the demo only: as root, inside a private mount
# namespace in which the system bundle is replaced by the system bundle plus that CA; otherwise
# in a user namespace doing the same; where neither is possible, the script says how to trust the
# CA and stops. The machine's own trust store is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=$root/build/sandbox
bin=$build/sandbox-bin
data=$build/sandbox-data
system_bundle=/etc/ssl/certs/ca-certificates.crt
say() { printf 'demo.sh: %s\n' "$*"; }

bash scripts/setup-native.sh

say "building the sandbox preset (log: $build/build.log)"
mkdir -p "$build"
if ! { cmake --preset sandbox && cmake --build --preset sandbox -j"$(nproc)"; } > "$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  say "the build failed; the whole log is in $build/build.log"
  exit 1
fi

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
"$bin/brisolt-sandbox" --data-dir "$data" --ready-file "$work/ready" > "$log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 1 100); do
  [[ -f $work/ready ]] && break
  kill -0 "$sandbox_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -f $work/ready ]]; then
  cat "$log" >&2
  say "the sandbox did not start (see above)"
  exit 1
fi
say "sandbox listening on https://localhost:$(head -n 1 "$work/ready") (log: $log)"

ca=$data/ca/ca.pem
cat "$system_bundle" "$ca" > "$work/bundle.pem"
demo=(env TESSARON_STORE="$work/tessaron-store" "$bin/brisolt-demo" --sandbox-data "$data" "$@")
# Runs the demo with the sandbox CA trusted in a private mount namespace. It runs in the
# background (keeping this terminal as its input, for --interactive), so that a signal to this
# script ends it at once.
inner='mount --bind "$1" /etc/ssl/certs/ca-certificates.crt || exit 97; shift; exec "$@"'
run() {
  "$@" 0<&0 &
  demo_pid=$!
  wait "$demo_pid"
  status=$?
  demo_pid=
}

set +e
if [[ $EUID -eq 0 ]]; then
  run unshare --mount --propagation private sh -c "$inner" trust "$work/bundle.pem" "${demo[@]}"
elif unshare --map-root-user --mount true 2>/dev/null; then
  run unshare --map-root-user --mount --propagation private sh -c "$inner" trust "$work/bundle.pem" "${demo[@]}"
elif openssl verify -CAfile "$system_bundle" "$ca" >/dev/null 2>&1; then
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
[[ $status -eq 97 ]] && say "could not bind-mount the trust bundle over $system_bundle"
exit "$status"
