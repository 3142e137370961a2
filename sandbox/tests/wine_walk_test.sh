#!/usr/bin/env bash
# The walk of the Windows build under Wine: brisolt-demo.exe loads BrisoltLib.dll, which loads
# the development Tessaron.dll, against the native sandbox, over WinINet with full verification.
# Then the demo's walk of the network faults, as a Windows host meets them.
#   wine_walk_test.sh <windows sandbox-bin dir> <port> <native brisolt-sandbox> <wine runner>
export BRISOLT_SANDBOX_SERVER=$3
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
port=$2
runner=$4
export WINEPREFIX=$work/wine
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

start_sandbox
trusted env TESSARON_STORE="$(windows_path "$store")" "$runner" "$bin/brisolt-demo.exe" \
  --sandbox-data "$(windows_path "$data")" --out "$(windows_path "$work/out")" > "$work/demo.out" 2>&1
status=$?
if [[ $status -eq 0 ]] && grep -q '^demo: all 19 steps passed' "$work/demo.out"; then
  pass "the Windows demo walks all 19 steps with Tessaron.dll under Wine"
else
  fail "the Windows walk (status $status)"; cat "$work/demo.out"
fi
base64 -d "$work/out/pkcs7.b64" > "$work/p7.der"
openssl cms -verify -inform DER -in "$work/p7.der" -binary -CAfile "$ca" -out "$work/content" 2>/dev/null &&
  cmp -s "$work/content" "$work/out/order.txt" &&
  pass "openssl verifies the PKCS#7 signature of Tessaron.dll against the sandbox CA" ||
  fail "PKCS#7 of the Windows component"
serial=$(cat "$work/out/serial.txt")
openssl x509 -in "$store/$serial.cert.pem" -noout -pubkey > "$work/public.pem"
base64 -d "$work/out/pkcs1.b64" > "$work/p1.sig"
openssl dgst -sha256 -verify "$work/public.pem" -signature "$work/p1.sig" "$work/out/order.txt" >/dev/null 2>&1 &&
  pass "openssl verifies the PKCS#1 signature of Tessaron.dll" || fail "PKCS#1 of the Windows component"
# The hazard of the default DLL on a system whose code page is not 950 (en_US.UTF-8 gives
# 1252 under Wine): the Big5 order reaches the component as Latin text, is signed with success,
# and the host's own check finds the signature over another text.
if grep -q '^BRISOLT_TEXT_CODE_PAGE:[A-Z]*=system$' "$bin/../CMakeCache.txt" 2>/dev/null; then
  # Wine hands the program its arguments in the ANSI code page: the Big5 bytes of the order, read
  # as code page 1252, arrive as those very bytes.
  order=$(python3 -c 'print("買進 台積電 1000 股".encode("cp950").decode("cp1252"))')
  trusted env BRISOLT_WINE_LOCALE=en_US.UTF-8 TESSARON_STORE="$(windows_path "$store")" "$runner" \
    "$bin/brisolt-demo.exe" --sandbox-data "$(windows_path "$data")" --order "$order" > "$work/cp1252.out" 2>&1
  status=$?
  if [[ $status -ne 0 ]] && grep -q '\] sign (PKCS#7)  *ok ' "$work/cp1252.out" &&
     grep -q '\] verify PKCS#7  *FAILED' "$work/cp1252.out"; then
    pass "under code page 1252 the default DLL signs with success, over another text than the host's"
  else
    fail "the default DLL under code page 1252 (status $status)"; cat "$work/cp1252.out"
  fi
fi
# The network faults through WinINet: refused, reset, status 500, a body that does not parse, a
# delay and a trickle, each with the text the host sees.
trusted env TESSARON_STORE="$(windows_path "$store")" "$runner" "$bin/brisolt-demo.exe" \
  --sandbox-data "$(windows_path "$data")" --faults=transport > "$work/faults.out" 2>&1
status=$?
if [[ $status -eq 0 ]] && grep -q ' 0 differ from the documents' "$work/faults.out"; then
  pass "under Wine every network fault gives the documented result and text"
else
  fail "the network faults under Wine (status $status)"
fi
cat "$work/faults.out"
wineserver -k 2>/dev/null
stop_sandbox
finish
