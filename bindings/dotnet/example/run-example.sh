#!/usr/bin/env bash
# One command for the C# example: builds the sandbox preset and the binding, then runs the
# example against a sandbox of its own and checks its PKCS#7 signature with openssl.
#   bash bindings/dotnet/example/run-example.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
build=$root/build/sandbox
bash scripts/setup-native.sh
mkdir -p "$build"
if ! { cmake --preset sandbox && cmake --build --preset sandbox -j"$(nproc)" &&
       cmake --build "$build" --target brisolt_dotnet_example; } > "$build/dotnet-build.log" 2>&1; then
  tail -n 40 "$build/dotnet-build.log"
  echo "run-example: the build failed (log: $build/dotnet-build.log)" >&2
  exit 1
fi
exec bash "$root/bindings/dotnet/example/sandbox_example.sh" "$build/sandbox-bin" \
  "$build/bindings/dotnet/BrisoltExample.exe" "$root"
