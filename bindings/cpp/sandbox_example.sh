#!/usr/bin/env bash
# The README's example against the sandbox, and its PKCS#7 signature checked by openssl:
#   sandbox_example.sh <sandbox-bin-dir> <repository root> <example program>
source "$2/sandbox/tests/sandbox_test_lib.sh" "$1"

start_sandbox
out=$work/out
mkdir -p "$out"
trusted env TESSARON_STORE="$store" "$3" --library "$bin/libBrisoltLib.so" --sandbox-data "$data" --out "$out" \
  > "$work/example.out" 2>&1
status=$?
if [[ $status -eq 0 ]] && grep -q '^example: done$' "$work/example.out"; then
  pass "the example walks the whole flow"
else
  fail "the example (status $status)"; cat "$work/example.out"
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
