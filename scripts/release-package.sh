#!/usr/bin/env bash
# Builds the release archive BrisoltLib-<version>-win32.zip: the 32-bit DLL built with
# mingw-w64 for one deployment, with its MSVC import library, .def file, headers, reference,
# bindings, settings text and SHA256SUMS.
#
#   scripts/release-package.sh -DBRISOLT_GATEWAY_HOST=... -DBRISOLT_TRANSPORT_PASSWORD=... ...
#
# Every -D goes to the configure step (the settings are listed in the README). The archive is
# refused while the transport credentials or the hash texts keep their public defaults. The
# build directory is build/mingw-release, or the one BRISOLT_RELEASE_BUILD_DIR names; the
# archive's path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BRISOLT_RELEASE_BUILD_DIR:-build/mingw-release}

openssl_root=$(bash scripts/build-openssl-mingw.sh)
toolchain=()
[[ -f $build_dir/CMakeCache.txt ]] || toolchain=(--toolchain cmake/toolchain-mingw-i686.cmake)
mkdir -p "$build_dir"
cmake -S . -B "$build_dir" "${toolchain[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DBRISOLT_BUILD_TESTS=OFF -DBRISOLT_BUILD_SANDBOX=OFF \
      -DBRISOLT_OPENSSL_MINGW_ROOT="$openssl_root" "$@" > "$build_dir.configure.log" 2>&1 \
  || { cat "$build_dir.configure.log" >&2; exit 1; }
grep -A3 "CMake Warning" "$build_dir.configure.log" >&2 || true
cmake --build "$build_dir" -j"$(nproc)" > "$build_dir.build.log" 2>&1 \
  || { cat "$build_dir.build.log" >&2; exit 1; }
(cd "$build_dir" && cpack -C Release) > "$build_dir.cpack.log" 2>&1 \
  || { cat "$build_dir.cpack.log" >&2; exit 1; }
version=$(cat VERSION)
echo "$build_dir/BrisoltLib-$version-win32.zip"
