#!/usr/bin/env bash
# What the sandbox refuses, seen from both sides: through the library (the demo must stop at the
# right step with the library's error text) and by direct requests to the sandbox.
#   refusals_test.sh <sandbox-bin-dir> <port> <identify hash suffix of the build>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2
suffix=$3

# expect_refusal <case> <step> <error text> [demo options...]: the demo fails at <step> with
# exactly this text from GetErrorMsg, and exits with a non-zero status.
expect_refusal() {
  local name=$1 step=$2 text=$3
  shift 3
  run_demo "$@"
  local line
  line=$(grep 'FAILED' "$demo_out")
  if [[ $demo_status -ne 0 && $line == *"] $step "*"FAILED  $text" ]]; then
    pass "$name"
  else
    fail "$name (status $demo_status)"
    cat "$demo_out"
  fi
}

# --- through the library ---------------------------------------------------------------------
start_sandbox
expect_refusal "a wrong password is refused at login" login \
  "errCode:001;errMsg:Login customer ID or password is wrong" --password wrong-password
expect_refusal "an unknown customer gets the same answer as a wrong password" login \
  "errCode:001;errMsg:Login customer ID or password is wrong" --customer Z999999999
expect_refusal "a customer whose password must be changed gets 002" login \
  "errCode:002;errMsg:Login the password must be changed before this ID can log in" --customer C123456789
expect_refusal "a wrong OTP code is refused" "check OTP" \
  "errCode:004;errMsg:CheckOTP the OTP code is wrong" --otp 12345
expect_refusal "a used OTP code is refused the second time" "check OTP again" \
  "errCode:005;errMsg:CheckOTP no valid OTP code: it has expired, was used already or was never sent" \
  --check-otp-again
expect_refusal "an OTP to an address the customer does not have is refused" "send OTP" \
  "errCode:006;errMsg:SendOTP this e-mail address is not registered for the customer" \
  --customer B223456789 --channel email
stop_sandbox

# The sandbox's suffix differs from the library's: every identify request's HashKey is wrong.
start_sandbox --identify-suffix XXXXX
expect_refusal "an identify request with a bad HashKey is refused, and no certificate is issued" \
  "Corvane ApplyCert" "errCode:101;errMsg:GetIdentifyNo HashKey does not match"
[[ ! -e $data/issued.json ]] && ! grep -q 'Corvane page' "$sandbox_log" &&
  pass "after a refused identify request the component never calls the Corvane page" ||
  fail "the Corvane page was reached after a refused identify request"
stop_sandbox

start_sandbox --mid-infix XXXXXXXXX
expect_refusal "a verification address with a bad hash is refused by the page" "verification page" \
  "status 403, refused: HashKey does not match"
stop_sandbox

# --- direct requests ---------------------------------------------------------------------------
start_sandbox
source_text=TestSource
identify() {  # identify <member> <function> <hash key>
  post /Gateway/GetIdentifyNo.ashx \
    "{\"MemberNo\":\"$1\",\"RAFunc\":\"$2\",\"HashKey\":\"$3\",\"Source\":\"$source_text\"}"
}
good_hash=$(sha256 "A123456789ApplyCert$source_text$suffix")
identify A123456789 ApplyCert "$(sha256 "A123456789ApplyCert${source_text}WRONG")"
[[ $(json_member "$answer" Code) == 101 ]] && pass "the query service refuses a wrong HashKey with 101" ||
  fail "wrong HashKey: $answer"
identify A123456789 applycert "$(sha256 "A123456789applycert$source_text$suffix")"
[[ $(json_member "$answer" Code) == 102 ]] && pass "an unknown RAFunc is refused with 102" ||
  fail "unknown RAFunc: $answer"
identify Z999999999 ApplyCert "$(sha256 "Z999999999ApplyCert$source_text$suffix")"
[[ $(json_member "$answer" Code) == 103 ]] && pass "an unknown MemberNo is refused with 103" ||
  fail "unknown MemberNo: $answer"

identify A123456789 ApplyCert "$good_hash"
msg=$(json_member "$answer" Msg)
corvane=$(json_member "$answer" CorvaneURL)
# Each of the eight values stands as \"Key\":\"value\" followed by a comma in the Msg text, which
# the library searches rather than parses.
missing=
for key in IdentifyNo BusinessNo APIVersion VerifyNo HashKeyNo ReturnParams MemberNo RAFunc; do
  [[ $msg =~ \"$key\":\"[^\",]*\", ]] || missing+=" $key"
done
[[ $(json_member "$answer" Code) == 000 && -z $missing && $corvane == "https://localhost:$port/" ]] &&
  pass "a good identify request gets every Msg member followed by a comma and a CorvaneURL back to the sandbox" ||
  fail "identify answer (missing:$missing): $answer"

value() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$msg" "$1"; }
page_query="BusinessNo=$(value BusinessNo)&ApiVersion=$(value APIVersion)&VerifyNo=$(value VerifyNo)&HashKeyNo=$(value HashKeyNo)&ReturnParams=$(value ReturnParams)&MemberNo=A123456789&RAFunc=ApplyCert"
identify_no=$(value IdentifyNo)
page() { post "/Corvane/Corvane?$1" '{}'; }
page "$page_query&IdentifyNo=${identify_no}X"
[[ $(json_member "$answer" errCode) == E11 ]] && pass "the Corvane page refuses an identify number it did not issue" ||
  fail "forged identify number: $answer"
page "${page_query/VerifyNo=/VerifyNo=X}&IdentifyNo=$identify_no"
[[ $(json_member "$answer" errCode) == E11 ]] && pass "the Corvane page refuses parameters other than those issued" ||
  fail "changed VerifyNo: $answer"
page "$page_query&IdentifyNo=$identify_no"
[[ $(json_member "$answer" errCode) == E10 ]] && pass "an application without a certificate request is refused" ||
  fail "application without csr: $answer"
page "$page_query&IdentifyNo=$identify_no"
[[ $(json_member "$answer" errCode) == E11 ]] && pass "an identify number is used up by its first use, even a refused one" ||
  fail "second redemption: $answer"

# DeleteCert for a customer who never had a certificate.
identify B223456789 DeleteCert "$(sha256 "B223456789DeleteCert$source_text$suffix")"
msg=$(json_member "$answer" Msg)
delete_query="BusinessNo=$(value BusinessNo)&ApiVersion=$(value APIVersion)&VerifyNo=$(value VerifyNo)&HashKeyNo=$(value HashKeyNo)&ReturnParams=$(value ReturnParams)&MemberNo=B223456789&RAFunc=DeleteCert&IdentifyNo=$(value IdentifyNo)"
page "$delete_query"
[[ $(json_member "$answer" errCode) == E22 ]] && pass "DeleteCert without a certificate is refused with E22" ||
  fail "DeleteCert with nothing to delete: $answer"

gateway() { post /Gateway/GatewayText.ashx "$1"; }
envelope='"ClientIP":"127.0.0.1","Source":"TestSource"'
gateway "{\"Program\":\"/Common/Login/Password\",\"ProgramType\":\"account\",\"IDNO\":\"A123456789\",\"Func\":\"2\",\"PawdType\":\"0\",\"Password\":\"Sandbox-2468\",$envelope}"
token=$(json_member "$answer" datas SessionID)
otp() {  # otp <func member> <value>
  gateway "{\"Program\":\"/Common/Cert/ApplyCert\",\"ProgramType\":\"query\",\"IDNO\":\"A123456789\",\"Func\":\"$1\",\"Token\":\"$token\",$2,$envelope}"
}
otp 1 '"Msisdn":"0912345678"'
code=$(grep 'customer=A123456789 ' "$data/outbox.txt" | tail -n 1 | sed 's/.* code=//')
codes=
for _ in 1 2 3 4 5; do
  otp 2 '"VaildCode":"wrong"'
  codes+=" $(json_member "$answer" Code)"
done
otp 2 "\"VaildCode\":\"$code\""
[[ $codes == " 004 004 004 004 007" && $(json_member "$answer" Code) == 005 ]] &&
  pass "five wrong codes cancel the code: the right one is refused afterwards" ||
  fail "wrong tries:$codes, then $answer"
gateway "{\"Program\":\"/Common/OTP/OTPData\",\"ProgramType\":\"query\",\"IDNO\":\"B223456789\",\"Token\":\"$token\",$envelope}"
[[ $(json_member "$answer" Code) == 003 ]] && pass "a session token of another customer is refused with 003" ||
  fail "foreign token: $answer"
gateway "{\"Program\":\"/Common/Nothing\",\"ProgramType\":\"query\",\"IDNO\":\"A123456789\",$envelope}"
[[ $(json_member "$answer" Code) == 091 ]] && pass "an unknown Program is refused with 091" || fail "unknown Program: $answer"
gateway '{"Program":"/Common/Login/Password",'
[[ $(json_member "$answer" Code) == 090 ]] && pass "a body that is not JSON is refused with 090" || fail "broken body: $answer"
grep -q 'Sandbox-2468' "$sandbox_log" && fail "a password reached the log" ||
  pass "the log never holds a password"
grep -q "$token" "$sandbox_log" && fail "a whole session token reached the log" ||
  pass "the log never holds a whole session token"
stop_sandbox

# Codes expire: a one-second lifetime, and the check two seconds later.
start_sandbox --otp-lifetime 1
gateway "{\"Program\":\"/Common/Login/Password\",\"ProgramType\":\"account\",\"IDNO\":\"A123456789\",\"Func\":\"2\",\"PawdType\":\"0\",\"Password\":\"Sandbox-2468\",$envelope}"
token=$(json_member "$answer" datas SessionID)
otp 1 '"Msisdn":"0912345678"'
sleep 2
code=$(grep 'customer=A123456789 ' "$data/outbox.txt" | tail -n 1 | sed 's/.* code=//')
otp 2 "\"VaildCode\":\"$code\""
[[ $(json_member "$answer" Code) == 005 ]] && pass "an expired OTP code is refused with 005" ||
  fail "expired code: $answer"

# An HTTP/1.0 request, as the library and the component make them: the answer keeps the
# connection longer than a client keeps it idle (a minute), and for many requests.
for address in "https://localhost:$port/Gateway/GatewayText.ashx" "$(cat "$data/control-address")/control/faults"; do
  kept=$(curl -sS -i --http1.0 --cacert "$ca" -H 'Content-Type: application/json' -d '{}' "$address" |
         tr -d '\r' | sed '/^$/q' | sed -n 's/^keep-alive: *timeout=\([0-9]*\), *max=\([0-9]*\)$/\1 \2/Ip')
  read -r timeout max <<< "$kept"
  if [[ ${timeout:-0} -gt 60 && ${max:-0} -ge 1000 ]]; then
    pass "an answer keeps its connection for more than a minute and many requests (${address%%/[A-Z]*})"
  else
    fail "an answer keeps its connection for ${timeout:-?} s and ${max:-?} requests (${address%%/[A-Z]*})"
  fi
done
stop_sandbox

finish
