#!/usr/bin/env bash
# The README's example against the sandbox, and its PKCS#7 signature checked by openssl:
#   sandbox_example.sh <sandbox-bin-dir> <repository root>
source "$2/sandbox/tests/sandbox_test_lib.sh" "$1"

start_sandbox
check_example 'example: done' env PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$2/bindings/python" \
  python3 "$2/bindings/python/example.py" --library "$bin/libBrisoltLib.so" --sandbox-data "$data" --out "$work/out"
stop_sandbox
finish
