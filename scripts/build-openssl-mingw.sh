#!/bin/sh
# Builds OpenSSL's libcrypto.a for 32-bit Windows (i686 mingw-w64) from Debian's openssl source
# package and installs it, with its headers, into a cache directory outside any build tree:
#
#   sh scripts/build-openssl-mingw.sh      prints the install prefix
#
#   ${BRISOLT_OPENSSL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brisolt}/openssl-mingw-<version>
#
# <version> is the Debian version of the source package, so a new upload builds anew and an
# unchanged one is never rebuilt. Prints the install prefix (and nothing else) on stdout; the
# prefix is what CMake's BRISOLT_OPENSSL_MINGW_ROOT takes.
#
# Debian ships no mingw build of OpenSSL. Only what the library needs is built: a static
# libcrypto without assembler, tests, modules, engines or dynamic loading.
set -eu
# A POSIX shell script: scripts/lib.sh's answer_help, in sh.
case ${1:-} in
  -h|--help) sed -n '2,/^[^#]/{/^#/!d;s/^# \{0,1\}//;p;}' "$0"; exit 0 ;;
esac

log() { printf '%s\n' "build-openssl-mingw: $*" >&2; }

cache_root=${BRISOLT_OPENSSL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brisolt}
suite=${BRISOLT_OPENSSL_SUITE:-bookworm}
cross=i686-w64-mingw32-

if ! command -v "${cross}gcc-posix" >/dev/null 2>&1; then
  log "${cross}gcc-posix not found: install g++-mingw-w64-i686-posix"
  exit 1
fi

# The source index comes from deb-src entries mirroring the machine's deb entries.
src_list=/etc/apt/sources.list.d/debian-src.sources
need_update=no
if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
  need_update=yes
fi

# The version the suite offers, read from the .dsc name apt would fetch, without fetching it.
source_version() {
  apt-get source --print-uris -qq "openssl/$suite" 2>/dev/null |
    sed -n "s/^'[^']*' openssl_\([^ ]*\)\.dsc .*/\1/p" | head -n 1
}
version=
if [ "$need_update" = no ]; then
  version=$(source_version || true)
fi
if [ -z "$version" ]; then
  log "updating the package index for the openssl source package"
  apt-get update -qq >&2
  version=$(source_version || true)
fi
if [ -z "$version" ]; then
  log "no openssl source package found for suite $suite"
  exit 1
fi

# ':' of an epoch and '~' are fine in a path, but keep the name to plain characters.
prefix="$cache_root/openssl-mingw-$(printf '%s' "$version" | tr ':~' '__')"
if [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/include/openssl/sha.h" ]; then
  log "cached: $prefix"
  printf '%s\n' "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-openssl.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

log "building OpenSSL $version for mingw in $work"
build_log="$work/build.log"
# The posix-thread flavour of the compilers: the same the library is built with. Each step
# must succeed (set -e does not reach into a tested list).
jobs=$(nproc 2>/dev/null || echo 2)
if ! (
  cd "$work" &&
  apt-get source --download-only -qq "openssl/$suite" &&
  tar xzf openssl_*.orig.tar.gz &&
  cd openssl-*/ &&
  ./Configure mingw no-shared no-asm no-tests no-module no-engine no-dso \
      --cross-compile-prefix="$cross" &&
  make -s -j"$jobs" CC="${cross}gcc-posix" build_generated &&
  make -s -j"$jobs" CC="${cross}gcc-posix" libcrypto.a
) > "$build_log" 2>&1; then
  log "the build failed; the end of its log:"
  tail -n 40 "$build_log" >&2
  exit 1
fi
(
  cd "$work"/openssl-*/

  # Install atomically, so an interrupted run never leaves a half cache that counts as built.
  mkdir -p "$cache_root"
  stage=$(mktemp -d "$cache_root/.openssl-mingw.XXXXXX")
  mkdir -p "$stage/lib" "$stage/include"
  cp libcrypto.a "$stage/lib/"
  cp -R include/openssl "$stage/include/"
  printf '%s\n' "$version" > "$stage/VERSION"
  rm -rf "$prefix"
  mv "$stage" "$prefix"
)

log "installed: $prefix"
printf '%s\n' "$prefix"
