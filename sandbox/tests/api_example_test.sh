#!/usr/bin/env bash
# The C flow of docs/api.md (its section 2), compiled as it stands there and run against the
# sandbox, the OTP code typed from the outbox: the reference's example keeps working.
#   api_example_test.sh <sandbox-bin-dir> <port> <identify suffix>
source "$(dirname "$0")/sandbox_test_lib.sh" "$1"
root=$(cd "$(dirname "$0")/../.." && pwd)

awk '/^## 2\. A typical flow/ { section = 1 } section && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$root/docs/api.md" > "$work/flow.c"
if ! ${CC:-cc} -std=c99 -Wall -Wextra -Werror -I"$root/include" "$work/flow.c" "$bin/libBrisoltLib.so" \
       -Wl,-rpath,"$bin" -o "$work/flow" 2> "$work/cc.err"; then
  fail "the example in docs/api.md compiles"; cat "$work/cc.err"; finish
fi
pass "the example in docs/api.md compiles without a warning"

start_sandbox
mkfifo "$work/typed"
trusted env TESSARON_STORE="$store" "$work/flow" < "$work/typed" > "$work/flow.out" 2>&1 &
flow_pid=$!
exec 3> "$work/typed"
for _ in $(seq 1 100); do
  grep -q ' customer=A123456789 ' "$data/outbox.txt" 2>/dev/null && break
  sleep 0.1
done
code=$(grep ' customer=A123456789 ' "$data/outbox.txt" 2>/dev/null | tail -n 1 | sed 's/.* code=\([^ ]*\).*/\1/')
echo "$code" >&3
exec 3>&-
wait "$flow_pid"
status=$?
if [[ $status -eq 0 ]] && grep -q 'certificate .* of A123456789, valid ' "$work/flow.out" &&
   tail -n 1 "$work/flow.out" | grep -q '^MII'; then
  pass "it walks login, OTP, certificate and a PKCS#7 signature"
else
  fail "the example (status $status)"; cat "$work/flow.out"
fi
stop_sandbox
finish
