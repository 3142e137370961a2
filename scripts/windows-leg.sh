#!/usr/bin/env bash
# The Windows leg: cross-builds the 32-bit BrisoltLib.dll with mingw-w64, with its tests, signs
# the DLL with a throw-away code-signing CA and runs the tests under Wine against the loopback
# test gateway, inside the trust namespace of
# tests/run-tests.sh. Extra arguments go to ctest.
#
#   scripts/windows-leg.sh [ctest arguments...]
#
# Installs what it needs from Debian when it is missing, builds OpenSSL's libcrypto for mingw
# once per OpenSSL version (cached outside the tree), and uses one fresh Wine prefix for the
# whole test run, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
steps_name=windows-leg
source scripts/lib.sh
answer_help "$0" "$@"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- packages -------------------------------------------------------------------------------
phase "packages"
# The cross compilers, Wine with its 32-bit half, the locale data for zh_TW, GoogleTest's and
# nlohmann/json's sources for the cross-built tests, and LLVM's dlltool, clang and lld for the
# MSVC import library and the MSVC-style host that links against it.
packages=(g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386 locales
          googletest nlohmann-json3-dev llvm lld clang osslsigncode)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then $sudo dpkg --add-architecture i386; fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes the process's ANSI code page from the locale: zh_TW.UTF-8 gives 950.
if ! locale -a 2>/dev/null | grep -qix 'zh_TW\.utf-\{0,1\}8'; then
  $sudo localedef -i zh_TW -f UTF-8 zh_TW.UTF-8
fi
# en_US.UTF-8 gives 1252, under which the build with code page 950 fixed is tested.
if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\{0,1\}8'; then
  $sudo localedef -i en_US -f UTF-8 en_US.UTF-8
fi

# --- libcrypto for mingw (cached) -----------------------------------------------------------
phase "libcrypto for mingw"
BRISOLT_OPENSSL_MINGW_ROOT=$(bash scripts/build-openssl-mingw.sh)
export BRISOLT_OPENSSL_MINGW_ROOT

# --- the native test gateway ----------------------------------------------------------------
# The gateway stays a native Linux program; the native build provides it, brought up to date
# with this tree (a no-op after the native leg of CI).
if [ -z "${BRISOLT_TEST_GATEWAY:-}" ]; then
  phase "native test gateway"
  if [ ! -f build/native/CMakeCache.txt ]; then
    bash scripts/setup-native.sh
    quiet cmake --preset native
  fi
  cmake --build --preset native --target brisolt-test-gateway -j"$(nproc)"
  BRISOLT_TEST_GATEWAY=$PWD/build/native/bin/brisolt-test-gateway
fi
export BRISOLT_TEST_GATEWAY

# --- one Wine prefix for this run -----------------------------------------------------------
phase "Wine prefix"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One persistent server for the prefix, so that each test program starts at once (it is up
# before the prefix is made: a second server cannot be told to stay). The prefix is made in the
# locale the tests run in, without the Mono and Gecko installers (console programs only).
wineserver -p
LC_ALL=zh_TW.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i 2>/dev/null
# The prefix is hardened as SECURITY.md tells a deployment to harden Windows: its Schannel clients
# are refused SSL 2.0/3.0 and TLS 1.0/1.1. Wine's WinINet neither limits nor reports the
# protocol it negotiates, so under Wine this setting is the TLS 1.2 floor the suite runs with
# (LoginTest.AGatewayBelowTls12NeverSeesThePassword checks that it holds).
WINEDEBUG=-all wine reg import "$(winepath -w tests/wine/tls-floor.reg)" 2>/dev/null

# --- build ----------------------------------------------------------------------------------
# The build lists each test program's tests by running it under Wine, in the prefix above.
phase "configure and build (mingw)"
quiet cmake --preset mingw
cmake --build --preset mingw -j"$(nproc)"

# --- the DLL signed, as a deployment ships it ------------------------------------------------
# The suite runs a DLL that carries an Authenticode signature (from a throw-away code-signing
# CA): the signature must leave the image as loadable and working as the unsigned one.
phase "signing the DLL (throw-away code-signing CA)"
signing=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-signing.XXXXXX")
bash tests/package/codesign_ca.sh "$signing" > /dev/null
dll=build/mingw/bin/BrisoltLib.dll
# A DLL signed by an earlier run (the build left it as it was) is signed anew.
if osslsigncode remove-signature -in "$dll" -out "$signing/unsigned.dll" > /dev/null 2>&1; then
  cp "$signing/unsigned.dll" "$dll"
fi
quiet osslsigncode sign -certs "$signing/signer.pem" -key "$signing/signer.key" -h sha256 -n BrisoltLib \
  -in "$dll" -out "$signing/signed.dll"
quiet osslsigncode verify -in "$signing/signed.dll" -CAfile "$signing/ca.pem"
cp "$signing/signed.dll" "$dll"
rm -rf "$signing"

# --- tests ----------------------------------------------------------------------------------
phase "tests under Wine (the signed DLL)"
set +e
bash tests/run-tests.sh build/mingw -j"$(( $(nproc) * 2 ))" "$@"
status=$?
set -e

# --- the default build under code page 1252 -------------------------------------------------
# The DLL that follows the system's code page must be refused by the C++ layer at start-up when
# the process's code page is not 950: its start-up tests, in en_US.UTF-8 (code page 1252).
phase "start-up under Wine, code page 1252 (BRISOLT_TEXT_CODE_PAGE=system)"
set +e
BRISOLT_WINE_LOCALE=en_US.UTF-8 bash tests/run-tests.sh build/mingw -R 'CppLayerStart'
refused=$?
set -e
if [ "$status" = 0 ]; then status=$refused; fi

# --- the build with code page 950 fixed, under code page 1252 --------------------------------
# BRISOLT_TEXT_CODE_PAGE=950 must give the 950 results on a Windows of any language: its whole
# suite runs in en_US.UTF-8, where Wine's ANSI code page is 1252. BRISOLT_FIXED_950_LEG=0 leaves
# it out.
if [ "${BRISOLT_FIXED_950_LEG:-1}" != 0 ]; then
  phase "configure and build (mingw, BRISOLT_TEXT_CODE_PAGE=950)"
  quiet cmake --preset mingw -B build/mingw-cp950 -DBRISOLT_TEXT_CODE_PAGE=950
  cmake --build build/mingw-cp950 -j"$(nproc)"
  phase "tests under Wine, code page 1252 (BRISOLT_TEXT_CODE_PAGE=950)"
  set +e
  BRISOLT_WINE_LOCALE=en_US.UTF-8 bash tests/run-tests.sh build/mingw-cp950 -j"$(( $(nproc) * 2 ))" "$@"
  fixed=$?
  set -e
  if [ "$status" = 0 ]; then status=$fixed; fi
fi
phase "done (status $status)"
exit $status
