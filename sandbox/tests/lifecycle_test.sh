#!/usr/bin/env bash
# The sandbox as a program: what it keeps in its data directory, how it starts and stops.
#   lifecycle_test.sh <sandbox-bin-dir> <port>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2
kept=$work/kept

start_sandbox --data-dir "$kept"
fingerprint=$(openssl x509 -in "$ca" -noout -fingerprint -sha256)
[[ $(stat -c %a "$kept/ca/ca-key.pem") == 600 && $(stat -c %a "$kept/tls/server-key.pem") == 600 ]] &&
  pass "the CA's and the TLS server's keys are readable by their owner only" || fail "key file modes"
grep -q '"password"' "$kept/customers.json" && fail "the built-in table left a password in the clear" ||
  pass "the customer table on disk holds password hashes only"
pid=$sandbox_pid
"$bin/brisolt-sandbox" --data-dir "$work/other" > "$work/second.log" 2>&1
second=$?
[[ $second -eq 1 ]] && grep -q "cannot listen on 127.0.0.1:$port" "$work/second.log" &&
  pass "a second sandbox on the same port stops at once with a clear message" ||
  { fail "second sandbox on a used port (status $second)"; cat "$work/second.log"; }
stop_sandbox INT
[[ $stop_status -eq 0 ]] && grep -q 'stopped$' "$sandbox_log" && ! kill -0 "$pid" 2>/dev/null &&
  pass "SIGINT stops the sandbox cleanly, with status 0" || fail "SIGINT stop (status $stop_status)"

# A customer added by hand with a plain password: hashed on the next start, and usable.
python3 - "$kept/customers.json" <<'PY'
import json, sys
path = sys.argv[1]
table = json.load(open(path))
table["customers"].append({"id": "f123456789", "phone": "0966000111", "email": "",
                           "password": "Hand-Made-1"})
json.dump(table, open(path, "w"), indent=2)
PY
start_sandbox --data-dir "$kept"
[[ $(openssl x509 -in "$ca" -noout -fingerprint -sha256) == "$fingerprint" ]] &&
  pass "a restart keeps the CA made on the first start" || fail "the CA changed on restart"
grep -q 'Hand-Made-1' "$kept/customers.json" && fail "a plain password stayed in the table" ||
  pass "a plain password added by hand is replaced by its hash on start"
run_demo --customer F123456789 --password Hand-Made-1
[[ $demo_status -eq 0 ]] && pass "the customer added by hand walks the whole flow" ||
  { fail "hand-made customer"; cat "$demo_out"; }
stop_sandbox
[[ $stop_status -eq 0 ]] && pass "SIGTERM stops the sandbox cleanly" || fail "SIGTERM stop (status $stop_status)"

# The component's store outlives the sandbox: after a restart the gateway must still know the
# certificate (situation GY), so the walk needs no new application.
hand_store=$store
start_sandbox --data-dir "$kept"
store=$hand_store
run_demo --customer F123456789 --password Hand-Made-1
[[ $demo_status -eq 0 ]] && grep -q 'certificate state .*0: nothing to do' "$demo_out" &&
  grep -q 'Corvane operation .*none needed' "$demo_out" &&
  pass "issued certificates are remembered across restarts" ||
  { fail "walk after restart"; cat "$demo_out"; }
stop_sandbox

echo '{"customers": 5}' > "$kept/customers.json"
"$bin/brisolt-sandbox" --data-dir "$kept" > "$work/damaged.log" 2>&1
status=$?
[[ $status -eq 1 ]] && grep -q 'is not a customer table' "$work/damaged.log" &&
  pass "a damaged customer table stops the start with a readable message" ||
  { fail "damaged table (status $status)"; cat "$work/damaged.log"; }

finish
