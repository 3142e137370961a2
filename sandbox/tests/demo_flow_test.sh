#!/usr/bin/env bash
# The demo's whole walk against the sandbox, and the two signatures checked with openssl itself:
#   demo_flow_test.sh <sandbox-bin-dir> <port>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2

# --- the walk of the README's command, and both signatures verified by openssl ---------------
start_sandbox
out=$work/out
run_demo --out "$out"
if [[ $demo_status -eq 0 ]] && grep -q '^demo: all 19 steps passed$' "$demo_out" &&
   [[ $(grep -c '  ok  ' "$demo_out") -eq 19 ]]; then
  pass "the walk passes all 19 steps"
else
  fail "the walk (status $demo_status)"; cat "$demo_out"
fi
grep -q 'Corvane ApplyCert .*ok' "$demo_out" && grep -q 'certificate state .*1: apply' "$demo_out" &&
  grep -q 'certificate state .*0: nothing to do' "$demo_out" &&
  pass "a new store is advised to apply, and needs nothing after the application" ||
  fail "state before and after the application"; 

serial=$(cat "$out/serial.txt")
certificate=$store/$serial.cert.pem
base64 -d "$out/pkcs7.b64" > "$work/p7.der"
base64 -d "$out/pkcs1.b64" > "$work/p1.sig"
if openssl cms -verify -inform DER -in "$work/p7.der" -binary -CAfile "$ca" \
     -out "$work/content" -signer "$work/signer.pem" 2>"$work/cms.err" &&
   cmp -s "$work/content" "$out/order.txt"; then
  pass "openssl cms -verify accepts the PKCS#7 signature against the sandbox CA and yields the order"
else
  fail "openssl cms -verify"; cat "$work/cms.err"
fi
[[ $(openssl x509 -in "$work/signer.pem" -noout -serial) == "serial=$serial" ]] &&
  pass "the PKCS#7 signer is the selected certificate" || fail "PKCS#7 signer serial"
# Against an unrelated CA the same signature must not verify: the check above means something.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=unrelated" -days 1 \
  -keyout "$work/other.key" -out "$work/other.pem" 2>/dev/null
openssl cms -verify -inform DER -in "$work/p7.der" -binary -CAfile "$work/other.pem" \
  -out /dev/null 2>/dev/null && fail "PKCS#7 verified against an unrelated CA" ||
  pass "the PKCS#7 signature does not verify against an unrelated CA"

# PKCS#1 against the public key of the certificate in the component's store, which must itself
# chain to the sandbox CA.
openssl verify -CAfile "$ca" -purpose smimesign "$certificate" >/dev/null 2>&1 &&
  pass "the stored certificate chains to the sandbox CA" || fail "openssl verify of the stored certificate"
openssl x509 -in "$certificate" -noout -pubkey > "$work/public.pem"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/p1.sig" "$out/order.txt" >/dev/null 2>&1 &&
  pass "openssl dgst -verify accepts the PKCS#1 signature with the certificate's public key" ||
  fail "openssl dgst -verify of the PKCS#1 signature"
printf 'SELL' | cat - "$out/order.txt" > "$work/altered.txt"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/p1.sig" "$work/altered.txt" >/dev/null 2>&1 &&
  fail "PKCS#1 verified an altered order" || pass "the PKCS#1 signature does not verify an altered order"
subject=$(openssl x509 -in "$certificate" -noout -subject -nameopt RFC2253)
[[ $subject == "subject=CN=A123456789,OU=The Varnock Group,O=Certificate Service Provider - Evaluation Only,C=TW" ]] &&
  pass "the certificate names the evaluation service and the customer" || fail "certificate subject: $subject"

# --- the same store again: the certificate is used, the gateway knows it is opened ------------
run_demo
if [[ $demo_status -eq 0 ]] && grep -q 'Corvane operation .*none needed' "$demo_out" &&
   grep -q "select signer .*sn $serial" "$demo_out"; then
  pass "a second walk with the same store uses the certificate without a Corvane operation"
else
  fail "second walk"; cat "$demo_out"
fi
grep -q '"Situation":"GY"' "$sandbox_log" && pass "the opened certificate's situation is GY" ||
  fail "situation after the open-certificate notice"
# DeleteCert through the library: the authority revokes, the component forgets, the gateway
# reports the old certificate revoked.
run_demo --delete-at-end
if [[ $demo_status -eq 0 ]] && grep -q 'Corvane DeleteCert .*ok' "$demo_out" &&
   grep -q 'certificate state .*1: apply' <(tail -n 2 "$demo_out") && ! ls "$store"/*.cert.pem >/dev/null 2>&1; then
  pass "DeleteCert revokes the certificate and empties the store: the state asks for an application"
else
  fail "DeleteCert"; cat "$demo_out"; ls "$store"
fi
stop_sandbox
[[ $stop_status -eq 0 ]] && pass "the sandbox stops on SIGTERM with status 0" || fail "stop status $stop_status"

# --- a sales ID logs in through the sales login; an e-mail-only customer gets the code by mail -
start_sandbox
run_demo --customer sale000123
[[ $demo_status -eq 0 ]] && grep -q 'PasswordForSales' "$sandbox_log" &&
  pass "a sales ID (given in lower case) walks through /Common/Login/PasswordForSales" ||
  { fail "sales ID walk"; cat "$demo_out"; }
run_demo --customer E123456789
[[ $demo_status -eq 0 ]] && grep -q 'send OTP .*by e-mail to e123456789@example.test' "$demo_out" &&
  pass "a customer with only an e-mail address gets the code by e-mail" ||
  { fail "e-mail-only walk"; cat "$demo_out"; }
stop_sandbox

# --- renewal: certificates near their end are advised for renewal and replaced ----------------
start_sandbox --certificate-days 20
run_demo
grep -q 'certificate state .*2: renew' "$demo_out" &&
  pass "a certificate within 30 days of its end is advised for renewal" ||
  { fail "renewal advice"; cat "$demo_out"; }
first=$(ls "$store"/*.cert.pem)
run_demo
if [[ $demo_status -eq 0 ]] && grep -q 'Corvane RenewCert .*ok' "$demo_out" &&
   [[ $(ls "$store"/*.cert.pem | wc -l) -eq 1 && $(ls "$store"/*.cert.pem) != "$first" ]] &&
   grep -q '"revoked":\["' "$sandbox_log"; then
  pass "RenewCert replaces the certificate: the old one is revoked and leaves the store"
else
  fail "renewal"; cat "$demo_out"; ls "$store"
fi
stop_sandbox

# --- the environments' filters: production certificates for production only -------------------
start_sandbox --issue-production
run_demo --environment production
[[ $demo_status -eq 0 ]] && pass "the production environment walks with production certificates" ||
  { fail "production walk"; cat "$demo_out"; }
stop_sandbox
start_sandbox
run_demo --environment production
grep -q 'select signer .*FAILED  errCode:T10;errMsg:SelectSignerEx no valid certificate matches //S_OU=The Varnock Group,S_O=Certification Service Provider,S_CN=A123456789//' "$demo_out" &&
  [[ $demo_status -ne 0 ]] &&
  pass "an evaluation certificate does not match the production filter" ||
  { fail "production filter against an evaluation certificate"; cat "$demo_out"; }
stop_sandbox

finish
