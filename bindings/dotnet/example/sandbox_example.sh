#!/usr/bin/env bash
# The C# example against a sandbox of its own, and its PKCS#7 signature checked by openssl:
#   sandbox_example.sh <sandbox-bin-dir> <BrisoltExample.exe> <repository root>
# The sandbox's CA is trusted for the example alone, in a private mount namespace; certificate
# verification stays on.
source "$3/sandbox/tests/sandbox_test_lib.sh" "$1"

start_sandbox
# Mono finds libBrisoltLib.so through the loader's path; the development component lies beside it.
check_example 'example: the whole flow passed' env LD_LIBRARY_PATH="$bin" \
  mono "$2" --sandbox-data "$data" --out "$work/out"
stop_sandbox
finish
