#!/usr/bin/env bash
# The README's example against the sandbox, and its PKCS#7 signature checked by openssl:
#   sandbox_example.sh <sandbox-bin-dir> <repository root> <example program>
source "$2/sandbox/tests/sandbox_test_lib.sh" "$1"

start_sandbox
check_example 'example: done' "$3" --library "$bin/libBrisoltLib.so" --sandbox-data "$data" --out "$work/out"
stop_sandbox
finish
