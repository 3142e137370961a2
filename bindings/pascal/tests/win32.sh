#!/usr/bin/env bash
# The unit on 32-bit Windows: builds the unit's tests for win32 with bindings/pascal/fpc-win32.sh
# (fpc's i386-win32 cross compiler, built once per fpc version and cached outside the tree),
# linked statically and with -dBRISOLT_DYNAMIC, and a host built with {$H-}, and runs them under
# Wine against the cross-built BrisoltLib.dll with the component double beside it.
#
#   bindings/pascal/tests/win32.sh [<directory with BrisoltLib.dll and the double Tessaron.dll>]
#
# The default directory is build/mingw/bin, which scripts/windows-leg.sh leaves.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/lib.sh"
answer_help "$0" "$@"
dlls=$(cd "${1:-$root/build/mingw/bin}" && pwd)
for f in BrisoltLib.dll Tessaron.dll; do
  [[ -f $dlls/$f ]] || { echo "$0: no $f in $dlls (run scripts/windows-leg.sh first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-pascal-win32.XXXXXX")
cleanup() {
  [[ -n ${WINEPREFIX:-} ]] && wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
quiet() { "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log" >&2; return 1; }; }

# The cross compiler, as a host developer runs it (built once and cached).
fpc_win32=(bash "$root/bindings/pascal/fpc-win32.sh")
quiet "${fpc_win32[@]}" --path

for form in static dynamic; do
  defines=(-dBRISOLT_TESTS_WITHOUT_GATEWAY)
  [[ $form == dynamic ]] && defines+=(-dBRISOLT_DYNAMIC)
  mkdir -p "$work/$form"
  quiet "${fpc_win32[@]}" -vewq -Sew -Fu"$root/bindings/pascal" "${defines[@]}" \
    -FE"$work/$form" -FU"$work/$form" "$root/bindings/pascal/tests/BrisoltTests.pas"
done
mkdir -p "$work/short-strings"
quiet "${fpc_win32[@]}" -vewq -Sew -Fu"$root/bindings/pascal" -dBRISOLT_DYNAMIC \
  -FE"$work/short-strings" -FU"$work/short-strings" "$root/bindings/pascal/tests/ShortStringHost.pas"

# The library finds the double beside itself; the tests run in that directory.
run=$work/run
mkdir -p "$run"
cp "$dlls/BrisoltLib.dll" "$dlls/Tessaron.dll" "$run/"
cp "$work/static/BrisoltTests.exe" "$run/static.exe"
cp "$work/dynamic/BrisoltTests.exe" "$run/dynamic.exe"
cp "$work/short-strings/ShortStringHost.exe" "$run/short-strings.exe"
cp "$root/bindings/cp950_round_trip.tsv" "$run/"

# Wine takes the ANSI code page from the locale: zh_TW.UTF-8 gives 950.
if ! locale -a 2>/dev/null | grep -qix 'zh_TW\.utf-\{0,1\}8'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i zh_TW -f UTF-8 zh_TW.UTF-8
fi
export WINEPREFIX=$work/wine LC_ALL=zh_TW.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i > /dev/null 2>&1
status=0
cd "$run"
for form in static dynamic; do
  echo "--- $form"
  timeout 300 wine "$form.exe" BrisoltLib.dll Tessaron.dll cp950_round_trip.tsv || status=1
done
echo "--- a host built with {\$H-}"
timeout 120 wine short-strings.exe BrisoltLib.dll Tessaron.dll || status=1

# Start-up that cannot succeed says why: no component beside the DLL (the loader's 126), and a
# DLL that follows the system's code page in a process whose code page is 1252 (en_US.UTF-8).
bare=$work/bare
mkdir -p "$bare"
cp "$dlls/BrisoltLib.dll" "$run/static.exe" "$run/dynamic.exe" "$bare/"
setting=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1])
from brisolt._startup import text_code_page_setting
print(text_code_page_setting(open(sys.argv[2], "rb").read()))' "$root/bindings/python" "$dlls/BrisoltLib.dll")
echo "--- start-up refusals (the DLL's TextCodePage: $setting)"
cd "$bare"
for form in static dynamic; do
  timeout 120 wine "$form.exe" --start-refused BrisoltLib.dll "could not be loaded from the library's own directory (system code 126)" || status=1
done
cd "$run"
if [[ $setting == system ]]; then
  if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\{0,1\}8'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo localedef -i en_US -f UTF-8 en_US.UTF-8
  fi
  for form in static dynamic; do
    LC_ALL=en_US.UTF-8 timeout 120 wine "$form.exe" --start-refused BrisoltLib.dll "BRISOLT_TEXT_CODE_PAGE=950" || status=1
  done
elif [[ $setting != 950 ]]; then
  echo "the DLL's version resource names no TextCodePage"; status=1
fi
exit $status
