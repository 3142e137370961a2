#!/usr/bin/env bash
# The C# example against a sandbox of its own, and its PKCS#7 signature checked by openssl:
#   sandbox_example.sh <sandbox-bin-dir> <BrisoltExample.exe> <repository root>
# The sandbox's CA is trusted for the example alone, in a private mount namespace; certificate
# verification stays on.
source "$3/sandbox/tests/sandbox_test_lib.sh" "$1"
example=$2

start_sandbox
out=$work/out
# Mono finds libBrisoltLib.so through the loader's path; the development component lies beside it.
trusted env TESSARON_STORE="$store" LD_LIBRARY_PATH="$bin" \
  mono "$example" --sandbox-data "$data" --out "$out" > "$work/example.out" 2>&1
status=$?
cat "$work/example.out"
if [[ $status -eq 0 ]] && grep -q '^example: the whole flow passed$' "$work/example.out"; then
  pass "the example walks the whole flow"
else
  fail "the example (status $status)"; cat "$sandbox_log"
fi
base64 -d "$out/pkcs7.b64" > "$work/p7.der" 2>/dev/null
if openssl cms -verify -inform DER -in "$work/p7.der" -binary -CAfile "$ca" -out "$work/content" 2>"$work/cms.err" &&
   cmp -s "$work/content" "$out/order.txt"; then
  pass "openssl cms -verify accepts the PKCS#7 signature over the order's code page 950 bytes"
else
  fail "openssl cms -verify"; cat "$work/cms.err"
fi
stop_sandbox
finish
