# Shared by the sandbox's end-to-end tests (sourced, not run). Usage in a test:
#
#   source sandbox_test_lib.sh <sandbox-bin-dir>
#   start_sandbox [brisolt-sandbox options]    # a fresh data directory per start
#   run_demo [brisolt-demo options]             # output in $demo_out, status in $demo_status
#   stop_sandbox
#
# The sandbox's CA is trusted only by the processes started through `trusted`: inside a private
# mount namespace whose system bundle is the system bundle plus that CA. Certificate
# verification stays on everywhere.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

bin=$(cd "$1" && pwd)
# The sandbox is a Linux program; a Windows build's tests name a native one.
server=${BRISOLT_SANDBOX_SERVER:-$bin/brisolt-sandbox}
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-sandbox-test.XXXXXX")
chmod 700 "$work"
sandbox_pid=
data=
failures=0
start_count=0

cleanup() {
  if [[ -n $sandbox_pid ]]; then
    kill -TERM "$sandbox_pid" 2>/dev/null
    wait "$sandbox_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The bundle is written by each start_sandbox; `trusted` mounts it when a command runs.
if ! trust_prefix "$work/bundle.pem"; then
  echo "SKIP: needs root or user namespaces to trust the sandbox CA for the test alone"
  exit 77
fi
# trusted command...: runs the command with the sandbox CA trusted.
trusted() { "${trust_command[@]}" "$@"; }

pass() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }
finish() {
  if ((failures)); then
    echo "$failures case(s) failed"
    exit 1
  fi
  echo "all cases passed"
  exit 0
}

# start_sandbox [options]: a new data directory (unless --data-dir is given), waits until ready.
start_sandbox() {
  start_count=$((start_count + 1))
  data=$work/data$start_count
  local args=("$@") arg
  for ((i = 0; i < ${#args[@]}; i++)); do
    [[ ${args[i]} == --data-dir ]] && data=${args[i + 1]}
  done
  sandbox_log=$work/sandbox$start_count.log
  if ! start_sandbox_process "$server" "$data" "$work/ready" "$sandbox_log" "$@"; then
    echo "the sandbox did not start (its log above)"
    exit 1
  fi
  ca=$data/ca/ca.pem
  cat "$brisolt_system_bundle" "$ca" > "$work/bundle.pem"
  store=$work/store$start_count
}

# stop_sandbox: SIGTERM (or the signal given), and the sandbox must end by itself with status 0.
stop_sandbox() {
  local signal=${1:-TERM} status
  kill "-$signal" "$sandbox_pid"
  wait "$sandbox_pid"
  status=$?
  sandbox_pid=
  stop_status=$status
}


# run_demo [options]: the demo with the current store (TESSARON_STORE=$store).
run_demo() {
  demo_out=$work/demo.out
  trusted env TESSARON_STORE="$store" "$bin/brisolt-demo" --sandbox-data "$data" "$@" > "$demo_out" 2>&1
  demo_status=$?
}

# check_example <done line> <command...>: a binding's README example against this sandbox, with
# the store in $store and its outputs in $work/out; it must end with the done line, and openssl
# must accept its PKCS#7 signature over the order's code page 950 bytes.
check_example() {
  local done_line=$1 status
  shift
  out=$work/out
  mkdir -p "$out"
  trusted env TESSARON_STORE="$store" "$@" > "$work/example.out" 2>&1
  status=$?
  if [[ $status -eq 0 ]] && grep -qx "$done_line" "$work/example.out"; then
    pass "the example walks the whole flow"
  else
    fail "the example (status $status)"; cat "$work/example.out"; cat "$sandbox_log"
  fi
  base64 -d "$out/pkcs7.b64" > "$work/p7.der" 2>/dev/null
  if openssl cms -verify -inform DER -in "$work/p7.der" -binary -CAfile "$ca" -out "$work/content" 2>"$work/cms.err" &&
     cmp -s "$work/content" "$out/order.txt"; then
    pass "openssl cms -verify accepts the PKCS#7 signature over the order's code page 950 bytes"
  else
    fail "openssl cms -verify"; cat "$work/cms.err"
  fi
}

# post <path> <json>: one POST to the sandbox, verified against its CA, answer in $answer.
post() {
  answer=$(curl -sS --cacert "$ca" -H 'Content-Type: application/json' --data-binary "$2" \
                "https://localhost:$port$1")
}

sha256() { printf '%s' "$1" | openssl dgst -sha256 -r | cut -d' ' -f1; }

# json_member <json> <path...>: a member of the answer, through python's json (only to read).
json_member() {
  python3 -c 'import json,sys
v=json.loads(sys.argv[1])
for k in sys.argv[2:]:
    v=v[int(k)] if isinstance(v,list) else v[k]
print(v if isinstance(v,str) else json.dumps(v))' "$@"
}
