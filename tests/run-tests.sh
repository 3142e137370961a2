#!/usr/bin/env bash
# Runs the test suite of one build directory against the loopback test gateway:
#
#   tests/run-tests.sh <build-dir> [ctest arguments...]
#
# It makes a throw-away test CA and the certificates of the gateway's TLS personas, and runs
# ctest in a private mount namespace in which the system CA bundle is replaced by the system
# bundle plus that CA. The machine's own trust store is never changed: the test CA is trusted
# only inside the namespace, for the length of the run, and its key is deleted afterwards.
#
# The gateway is <build-dir>/bin/brisolt-test-gateway, or the program that BRISOLT_TEST_GATEWAY
# names (a cross build has no native server of its own: point it at a native build's).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
answer_help "$0" "$@"

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <build-dir> [ctest arguments...]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
shift

gateway=${BRISOLT_TEST_GATEWAY:-$build_dir/bin/brisolt-test-gateway}
if [[ ! -x $gateway ]]; then
  echo "$0: no test gateway at $gateway: build the target brisolt-test-gateway (or set BRISOLT_TEST_GATEWAY)" >&2
  exit 2
fi
gateway=$(cd "$(dirname "$gateway")" && pwd)/$(basename "$gateway")
system_bundle=$brisolt_system_bundle
control_port=28440

# The service ports are fixed by the test build, so one gateway serves the whole machine at a
# time: concurrent runs wait for each other here (bounded) instead of mixing their scripts.
# A run inside a network namespace of its own (scripts/private-net.sh) has its own ports.
lock_file=/tmp/brisolt-test-gateway.lock
exec 9>>"$lock_file"
if [[ ${BRISOLT_PRIVATE_NET:-} != 1 ]] && ! flock -n 9; then
  echo "$0: waiting for another test run to release the test gateway ($lock_file)" >&2
  if ! flock -w "${BRISOLT_TEST_LOCK_WAIT_SECONDS:-1800}" 9; then
    echo "$0: the test gateway stayed busy; giving up" >&2
    exit 2
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-tests.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# --- certificates -------------------------------------------------------------------------
make_certificates() {
  local dir=$1
  cd "$dir"
  mkdir -p ca/new other-ca/new
  : > ca/index.txt
  : > other-ca/index.txt
  echo 1000 > ca/serial
  echo 2000 > other-ca/serial

  local day=86400 now
  now=$(date -u +%s)
  at() { date -u -d "@$(( now + $1 ))" +%Y%m%d%H%M%SZ; }

  cat > ca.cnf <<EOF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = \$ENV::CA_DIR
database = \$dir/index.txt
new_certs_dir = \$dir/new
certificate = \$dir/ca.pem
private_key = \$dir/ca.key
serial = \$dir/serial
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[ any_name ]
commonName = supplied
[ localhost ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[ wrong_host ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong-host.invalid
EOF

  for name in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3 \
      -subj "/CN=Brisolt throw-away $name" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$name/ca.key" -out "$name/ca.pem" 2>/dev/null
  done
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout server.key -out localhost.csr 2>/dev/null
  openssl req -new -key server.key -subj "/CN=wrong-host.invalid" -out wrong-host.csr 2>/dev/null

  # issue <ca> <csr> <extensions> <start offset> <end offset> <out>
  issue() {
    CA_DIR=$dir/$1 openssl ca -batch -notext -config ca.cnf -in "$2" -extensions "$3" \
      -startdate "$(at "$4")" -enddate "$(at "$5")" -out "$6" 2>/dev/null
  }
  issue ca localhost.csr localhost $(( -day )) $(( 3 * day )) good.pem
  issue ca wrong-host.csr wrong_host $(( -day )) $(( 3 * day )) wrong-host.pem
  issue other-ca localhost.csr localhost $(( -day )) $(( 3 * day )) unknown-ca.pem
  issue ca localhost.csr localhost $(( -10 * day )) $(( -day )) expired.pem
  issue ca localhost.csr localhost $(( 10 * day )) $(( 20 * day )) not-yet-valid.pem
  openssl req -x509 -key server.key -sha256 -days 3 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out self-signed.pem 2>/dev/null

  cat "$system_bundle" ca/ca.pem > bundle.pem
  rm -f ca/ca.key other-ca/ca.key
}
(make_certificates "$work")

# Only this run's tests may script this run's gateway.
run_token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export BRISOLT_TEST_GATEWAY_TOKEN=$run_token

persona_args=()
for persona in good wrong-host unknown-ca expired not-yet-valid self-signed; do
  persona_args+=(--persona "$persona=$work/$persona.pem,$work/server.key")
done

# --- the run inside the namespace ------------------------------------------------------------
# The inner script runs with the test CA trusted (scripts/lib.sh, trust_prefix) and gets its
# inputs as arguments: gateway, control port, build dir, log file, then the gateway's persona arguments up to "--", then ctest's arguments.
inner=$(cat <<'EOF'
set -u
gateway=$1 control_port=$2 build_dir=$3 log=$4
shift 4
gateway_args=()
while [[ $# -gt 0 && $1 != -- ]]; do gateway_args+=("$1"); shift; done
shift

# The tests talk to loopback only; no proxy of the caller's environment may come between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

"$gateway" "${gateway_args[@]}" --control-port "$control_port" --run-token "$BRISOLT_TEST_GATEWAY_TOKEN" \
  --max-seconds "${BRISOLT_TEST_GATEWAY_MAX_SECONDS:-7200}" > "$log" 2>&1 &
server=$!

# Ready when this server says so: a probe of the port could reach some other server.
ready=0
for _ in $(seq 1 100); do
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  if grep -q "control on 127.0.0.1:$control_port" "$log" 2>/dev/null; then ready=1; break; fi
  sleep 0.1
done
if [[ $ready != 1 ]]; then
  echo "run-tests: the test gateway did not start:" >&2
  cat "$log" >&2
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit 98
fi

ctest --test-dir "$build_dir" --output-on-failure "$@"
status=$?

kill -TERM "$server" 2>/dev/null
wait "$server"
server_status=$?
# A gateway that did not end cleanly (a sanitizer report, for one) fails the run too.
if [[ $server_status != 0 ]]; then
  echo "run-tests: the test gateway ended with status $server_status:" >&2
  cat "$log" >&2
  [[ $status != 0 ]] || status=96
fi
exit $status
EOF
)

trust_prefix "$work/bundle.pem" || { echo "$0: needs root or user namespaces to trust the test CA for this run alone" >&2; exit 2; }

set +e
"${trust_command[@]}" bash -c "$inner" run-tests "$gateway" "$control_port" "$build_dir" \
  "$work/gateway.log" "${persona_args[@]}" -- "$@"
status=$?
set -e
case $status in
  97) echo "$0: could not bind-mount the test CA bundle over $system_bundle" >&2 ;;
  98) echo "$0: the test gateway did not answer on 127.0.0.1:$control_port" >&2 ;;
  96) echo "$0: every test passed, but the test gateway did not end cleanly" >&2 ;;
esac
exit $status
