#!/bin/sh
# Runs one Windows program under Wine; CTest's emulator for the cross build.
#
# scripts/windows-leg.sh makes one fresh Wine prefix per test run (with the TLS floor of
# tls-floor.reg), passes it in WINEPREFIX and stops its server at the end. Run on its own (ctest
# by hand) this script makes a throw-away prefix for the one program, with the same floor, and
# removes it afterwards.
#
# The process runs in the zh_TW.UTF-8 locale, so that its ANSI code page (GetACP) is 950 as on
# the customers' machines.
set -eu

if ! locale -a 2>/dev/null | grep -qix 'zh_TW\.utf-\{0,1\}8'; then
  echo "run.sh: the locale zh_TW.UTF-8 is missing; make it with: localedef -i zh_TW -f UTF-8 zh_TW.UTF-8" >&2
  exit 1
fi

# BRISOLT_WINE_LOCALE runs it in another locale instead: en_US.UTF-8 gives code page 1252, under
# which the build with BRISOLT_TEXT_CODE_PAGE=950 is tested.
export LC_ALL=${BRISOLT_WINE_LOCALE:-zh_TW.UTF-8}
# BRISOLT_WINEDEBUG turns Wine's own messages back on when a test needs looking into.
export WINEDEBUG=${BRISOLT_WINEDEBUG:--all}
# No Mono or Gecko installer: the tests are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-wine.XXXXXX")
  export WINEPREFIX
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT INT TERM
  # With the same TLS floor as the Windows leg's prefix (see tests/wine/tls-floor.reg).
  wine reg import "$(winepath -w "$(dirname "$0")/tls-floor.reg")" 2>/dev/null
  wine "$@"
  exit $?
fi
exec wine "$@"
