#!/usr/bin/env bash
# Free Pascal for 32-bit Windows: builds fpc's i386-win32 cross compiler and run-time library
# from Debian's fpc-source once per fpc version (cached outside the tree; 9 s here), then
# compiles with it. The arguments are fpc's; -Twin32 and the run-time library's units are given.
#
#   bindings/pascal/fpc-win32.sh [fpc arguments...]
#   bindings/pascal/fpc-win32.sh -Fubindings/pascal -FEout MyHost.pas     # out/MyHost.exe (out/ must exist)
#   bindings/pascal/fpc-win32.sh --path                                   # the compiler's path only
#
# fpc links win32 programs with its own linker: no mingw binutils are needed. The result is a
# 32-bit program for BrisoltLib.dll (cdecl, as the unit declares it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib.sh"
answer_help "$0" "$@"

bash "$root/scripts/setup-native.sh" fpc-source > /dev/null
host_compiler=$(fpc -PB)
version=$(fpc -iV)
source_dir=/usr/share/fpcsrc/$version
messages=$(dirname "$(readlink -f "$host_compiler")")/msg/errore.msg
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brisolt/fpc-$version-i386-win32
cross=$cache/ppcross386
units=$cache/units

if [[ ! -x $cross || ! -f $units/syncobjs.ppu ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-fpc-win32.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  quiet() { "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log" >&2; return 1; }; }
  echo "fpc-win32.sh: building fpc $version's i386-win32 cross compiler and run-time library into $cache" >&2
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

if [[ ${1:-} == --path ]]; then
  echo "$cross"
  exit 0
fi
# -n: no fpc.cfg of the host's, whose units are Linux ones.
exec "$cross" -n -Twin32 -Fu"$units" "$@"
