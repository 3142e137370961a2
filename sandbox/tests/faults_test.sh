#!/usr/bin/env bash
# The scripted faults, through the library: the demo's --faults walk arms each fault in turn and
# compares the library's result, GetErrorMsg and the session's fields with what the documents
# say. Then the control interface itself: the token, loopback only, the log.
#   faults_test.sh <sandbox-bin-dir> <port>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2
control_port=$((port + 1))

start_sandbox
run_demo --faults
if [[ $demo_status -eq 0 ]] && grep -q 'differ from the documents' "$demo_out" && ! grep -q DIFFERS "$demo_out"; then
  pass "every fault of the walk gives the documented result and text ($(grep -c '  ok  ' "$demo_out") rows)"
else
  fail "the fault walk (status $demo_status)"
fi
cat "$demo_out"
taken=$(grep -c 'fault #[0-9]* .*: ' "$sandbox_log")
[[ $taken -ge 25 ]] && pass "the request log reports each fault taken ($taken lines)" ||
  fail "the request log reports $taken faults taken"

# --- the control interface ----------------------------------------------------------------------
token=$(cat "$data/control-token")
[[ $(stat -c %a "$data/control-token") == 600 && $(stat -c %a "$data") == 700 ]] &&
  pass "the token file is 0600 and the data directory 0700" || fail "modes of the token and the data directory"
control() {  # control <method> <path> [json] [extra curl options...]: status in $code, body in $answer
  local method=$1 path=$2 body=${3:-} out
  shift 3 2>/dev/null || shift $#
  out=$(curl -sS --cacert "$ca" -X "$method" -H 'Content-Type: application/json' "$@" \
             ${body:+--data-binary "$body"} -w '\n%{http_code}' "https://localhost:$control_port$path")
  code=${out##*$'\n'}
  answer=${out%$'\n'*}
}
control GET /control/faults ''
[[ $code == 401 ]] && pass "a request without the token is refused (401)" || fail "no token: status $code"
control POST /control/faults '{"kind":"wrong-password"}' -H "X-Sandbox-Token: ${token}x"
[[ $code == 401 ]] && pass "a wrong token is refused" || fail "wrong token: status $code"
control GET /control/faults '' -H "Cookie: sandbox_token=$token"
[[ $code == 401 ]] && pass "the dashboard's cookie opens the pages only, not the control calls" ||
  fail "cookie on a control call: status $code"
control GET /control/faults '' -H "Authorization: Bearer $token"
[[ $code == 200 ]] && pass "the token as a bearer token is accepted" || fail "bearer token: status $code"
control POST /control/faults '{"kind":"no-such-kind"}' -H "X-Sandbox-Token: $token"
[[ $code == 400 && $answer == *'unknown fault kind'* ]] && pass "an unknown fault kind is refused with the reason" ||
  fail "unknown kind: $code $answer"
control POST /control/faults '{"kind":"refused","customer":"A123456789"}' -H "X-Sandbox-Token: $token"
[[ $code == 400 ]] && pass "a refused connection cannot be aimed at one customer" || fail "refused for one customer: $code"
# The listening sockets of the control port, from the kernel's table (address:port in hex, state 0A).
listening=$(awk -v port="$(printf '%04X' "$control_port")" '$4 == "0A" && $2 ~ ":" port "$" {print $2}' \
              /proc/net/tcp /proc/net/tcp6 | sort -u | tr '\n' ' ')
[[ $listening == "0100007F:$(printf '%04X' "$control_port") " ]] &&
  pass "the control interface listens on 127.0.0.1 only ($listening)" ||
  fail "the control interface listens on: $listening"

# A fault for one customer leaves the others alone, and counts its requests.
control POST /control/faults '{"kind":"wrong-password","customer":"E123456789","count":2}' -H "X-Sandbox-Token: $token"
run_demo
[[ $demo_status -eq 0 ]] && pass "another customer's fault does not touch the demo's customer" || fail "A's walk under E's fault"
for round in 1 2 3; do
  run_demo --customer E123456789
  line=$(grep -m1 'login' "$demo_out")
  if ((round < 3)); then
    [[ $line == *"FAILED  errCode:001;errMsg:Login customer ID or password is wrong" ]] &&
      pass "request $round of 2 meets the fault" || fail "request $round: $line"
  else
    [[ $line == *"ok"* ]] && pass "the third login is answered as usual" || fail "third login: $line"
  fi
done

# --- answers in code page 950 ---------------------------------------------------------------------
# The customer's Chinese e-mail address reaches the host as code page 950 bytes (GetUserEmail),
# and the OTP goes to exactly that address.
big5() { iconv -f BIG5 -t UTF-8 "$demo_out"; }
run_demo --customer F223456789 --channel email
if [[ $demo_status -eq 0 ]] && big5 | grep -q 'e-mail "王小明@example.test"' &&
   grep -q 'customer=F223456789 channel=email to=王小明@example.test code=' "$data/outbox.txt"; then
  pass "a Chinese e-mail address comes as code page 950 and the OTP goes to it"
else
  fail "the Chinese e-mail address (status $demo_status)"
  cat "$demo_out"
fi
grep -q '\\u738b' "$demo_out" && fail "an escape reached the host" || pass "no \\u escape reaches the host"
control POST /control/faults '{"kind":"gateway-refusal","customer":"F223456789","target":"Login","code":"031","message":"系統維護中"}' \
  -H "X-Sandbox-Token: $token"
run_demo --customer F223456789
big5 | grep -q 'FAILED  errCode:031;errMsg:Login 系統維護中$' &&
  pass "a refusal's Chinese message reaches GetErrorMsg as code page 950" || { fail "the Chinese refusal"; cat "$demo_out"; }

stop_sandbox
[[ $stop_status -eq 0 ]] && pass "the sandbox stops cleanly" || fail "stop status $stop_status"
finish
