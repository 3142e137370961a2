#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs the consumer project against
# it twice: through find_package(BrisoltLib) and through pkg-config.
#   consumer_test.sh <build-dir> <consumer-source-dir>
set -euo pipefail
build_dir=$1 source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"
test -f "$prefix/lib/cmake/BrisoltLib/BrisoltLibConfig.cmake"
test -f "$prefix/lib/pkgconfig/BrisoltLib.pc"

echo "--- CMake package"
cmake -S "$source_dir" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/consumer"

echo "--- pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
test "$(pkg-config --modversion BrisoltLib)" = "$(cat "$source_dir/../../../VERSION")"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$source_dir/consumer.c" -o "$work/pc-consumer" $(pkg-config --cflags --libs BrisoltLib) \
   -Wl,-rpath,"$(pkg-config --variable=libdir BrisoltLib)"
"$work/pc-consumer"
