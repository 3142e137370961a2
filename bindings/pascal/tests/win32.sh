#!/usr/bin/env bash
# The unit on 32-bit Windows: builds Free Pascal's i386-win32 cross compiler and run-time library
# from Debian's fpc-source (once per fpc version, cached outside the tree), builds the unit's
# tests for win32 (linked statically and with -dBRISOLT_DYNAMIC) and runs them under Wine against
# the cross-built BrisoltLib.dll with the component double beside it.
#
#   bindings/pascal/tests/win32.sh [<directory with BrisoltLib.dll and the double Tessaron.dll>]
#
# The default directory is build/mingw/bin, which scripts/windows-leg.sh leaves. fpc links win32
# programs with its own linker: no mingw binutils are needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
dlls=$(cd "${1:-$root/build/mingw/bin}" && pwd)
for f in BrisoltLib.dll Tessaron.dll; do
  [[ -f $dlls/$f ]] || { echo "$0: no $f in $dlls (run scripts/windows-leg.sh first)" >&2; exit 2; }
done

bash "$root/scripts/setup-native.sh" fpc-source
host_compiler=$(fpc -PB)
version=$(fpc -iV)
source_dir=/usr/share/fpcsrc/$version
messages=$(dirname "$(readlink -f "$host_compiler")")/msg/errore.msg
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brisolt/fpc-$version-i386-win32
cross=$cache/ppcross386
units=$cache/units

work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-pascal-win32.XXXXXX")
cleanup() {
  [[ -n ${WINEPREFIX:-} ]] && wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
quiet() { "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log" >&2; return 1; }; }

if [[ ! -x $cross || ! -f $units/syncobjs.ppu ]]; then
  echo "win32.sh: building fpc $version's i386-win32 cross compiler and run-time library into $cache"
  rm -rf "$cache"
  mkdir -p "$cache" "$units" "$work/compiler-units" "$work/tools"
  cp -r "$source_dir/compiler" "$source_dir/rtl" "$work/"
  # Debian's fpc-source lacks the compiler's generated message texts: made from its errore.msg.
  (cd "$work/compiler" &&
   quiet "$host_compiler" -FE"$work/tools" -FU"$work/tools" utils/msg2inc.pp &&
   quiet "$work/tools/msg2inc" "$messages" msg msg &&
   quiet "$host_compiler" -Ur -Xs -O2 -Fui386 -Fusystems -Fux86 -Fii386 -Fix86 -Fi. -FE"$cache" \
     -FU"$work/compiler-units" -di386 -dGDB -dBROWSERLOG -Sg pp.pas -oppcross386)
  # The run-time library in the order of rtl/win32/Makefile.fpc, then SyncObjs from fcl-base.
  rtl=("$cross" -n -Twin32 -O2 -Ur -Xs -FE"$units" -FU"$units" -Fi../inc -Fi../i386 -Fi../win -Fi../x86
       -Fu../inc -Fu../i386 -Fu../win -Fu../x86 -Fu../objpas -Fu"$units")
  (cd "$work/rtl/win32" &&
   quiet "${rtl[@]}" -Us -Sg system.pp &&
   quiet "${rtl[@]}" ../inc/heaptrc.pp &&
   quiet "${rtl[@]}" ../inc/uuchar.pp &&
   quiet "${rtl[@]}" -I../objpas ../objpas/objpas.pp &&
   quiet "${rtl[@]}" -Fi../objpas/sysutils -Fi../objpas/classes -I../objpas -I../win/wininc -Fu../win/wininc \
     -I../inc buildrtl.pp &&
   quiet "${rtl[@]}" "$source_dir/packages/fcl-base/src/syncobjs.pp")
fi

for form in static dynamic; do
  defines=(-dBRISOLT_TESTS_WITHOUT_GATEWAY)
  [[ $form == dynamic ]] && defines+=(-dBRISOLT_DYNAMIC)
  mkdir -p "$work/$form"
  quiet "$cross" -n -Twin32 -vewq -Sew -Fu"$units" -Fu"$root/bindings/pascal" "${defines[@]}" \
    -FE"$work/$form" -FU"$work/$form" "$root/bindings/pascal/tests/BrisoltTests.pas"
done

# The library finds the double beside itself; the tests run in that directory.
run=$work/run
mkdir -p "$run"
cp "$dlls/BrisoltLib.dll" "$dlls/Tessaron.dll" "$run/"
cp "$work/static/BrisoltTests.exe" "$run/static.exe"
cp "$work/dynamic/BrisoltTests.exe" "$run/dynamic.exe"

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
  timeout 300 wine "$form.exe" BrisoltLib.dll Tessaron.dll || status=1
done
exit $status
