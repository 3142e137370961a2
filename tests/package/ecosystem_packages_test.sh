#!/usr/bin/env bash
# The bindings as each language takes packages, from the same release builds as the archives:
#  - Python: the native release's wheel installs with pip into a fresh virtual environment,
#    offline, imports, loads the library it carries and calls it; the Windows release's wheel is
#    tagged py3-none-win32 and installs (pip --platform win32) with the archive's very DLL;
#  - C#: the .nupkg holds the assembly under lib/net45/, the archive's DLL under
#    runtimes/win-x86/native/ and the MSBuild file that copies it for .NET Framework, with the release's id, version and authors; Mono's nuget installs
#    it from a local feed, and a program compiled against the installed assembly calls the
#    native library through it;
#  - Pascal: the Lazarus package (bindings/pascal/brisolt_pascal.lpk, its version the release's)
#    builds with lazbuild from the archive's copy of the binding, and a program compiled against
#    the package's units calls the native library.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
answer_help "$0" "$@"
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-ecosystems.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "ecosystem_packages_test: $*" >&2; exit 1; }
# lazbuild, and the LCL's directory, without which it refuses to start.
bash scripts/setup-native.sh lcl-utils-2.2 lcl-units-2.2 > /dev/null
settings=(-DBRISOLT_GATEWAY_HOST=gateway.example.test -DBRISOLT_GATEWAY_TEST_HOST=gateway-uat.example.test
          -DBRISOLT_QUERY_HOST=query.example.test -DBRISOLT_QUERY_TEST_HOST=query-uat.example.test
          -DBRISOLT_MID_HOST=mid.example.test -DBRISOLT_MID_TEST_HOST=mid-uat.example.test
          -DBRISOLT_TRANSPORT_USER=desk -DBRISOLT_TRANSPORT_PASSWORD=Packages1
          -DBRISOLT_IDENTIFY_HASH_SUFFIX=Zx9Kq -DBRISOLT_MID_HASH_INFIX=Tr5mW2pLs)
version=$(cat VERSION)
win_dir=$PWD/build/packages-test-win32
native_dir=$PWD/build/packages-test-native
BRISOLT_RELEASE_BUILD_DIR=$win_dir bash scripts/release-package.sh "${settings[@]}" > "$work/win32.log" 2>&1 \
  || { cat "$work/win32.log" >&2; fail "the Windows release failed"; }
BRISOLT_RELEASE_BUILD_DIR=$native_dir bash scripts/release-package.sh --native "${settings[@]}" > "$work/native.log" 2>&1 \
  || { cat "$work/native.log" >&2; fail "the native release failed"; }
win_root=$win_dir/stage/$(cat "$win_dir/build/package/name.txt")
native_root=$native_dir/stage/$(cat "$native_dir/build/package/name.txt")

echo "--- the native archive: the versioned library and its links, nothing of the tests"
native_archive=$(tail -n 1 "$work/native.log")
listing=$(tar tzvf "$native_archive")
name=$(basename "$native_root")
for link in "lib/libBrisoltLib.so -> libBrisoltLib.so.1" "lib/libBrisoltLib.so.1 -> libBrisoltLib.so.$version"; do
  grep -qF "$name/$link" <<< "$listing" || fail "the native archive lacks the link $link"
done
soname=$(readelf -d "$native_root/lib/libBrisoltLib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libBrisoltLib.so.1 ]] || fail "the library's SONAME is '$soname'"
grep -qF "$name/share/BrisoltLib/docs/CHANGELOG.md" <<< "$listing" || fail "the native archive lacks CHANGELOG.md"
! grep -E '/tests/|CMakeLists\.txt|sandbox_example' <<< "$listing" || fail "the native archive holds the bindings' tests"

echo "--- Python: the native wheel in a fresh virtual environment, offline"
native_wheel=$(grep '\.whl$' "$work/native.log" | tail -n 1)
[[ $(basename "$native_wheel") == "brisolt-$version-py3-none-linux_$(uname -m).whl" ]] \
  || fail "the native wheel is named $(basename "$native_wheel")"
python3 -m venv "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-deps "$native_wheel" || fail "pip does not install the wheel"
(cd "$work" && "$work/venv/bin/python" - "$work/venv" "$version") <<'EOF' || fail "the installed wheel does not run"
import os, sys
import brisolt
from brisolt import Environment
venv, version = sys.argv[1:3]
library = brisolt.Library()
loaded = os.path.realpath(library.raw.path)
assert loaded.startswith(os.path.realpath(venv) + os.sep), f"loaded {loaded}, not the wheel's library"
assert brisolt.__version__ == version, brisolt.__version__
library.set_environment(Environment.TEST)
assert library.raw.Brisolt_SetEnvironment(7) == -1
print(f"wheel: {loaded} loaded, Brisolt_SetEnvironment answered")
EOF

echo "--- Python: the Windows wheel"
win_wheel=$(grep '\.whl$' "$work/win32.log" | tail -n 1)
[[ $(basename "$win_wheel") == "brisolt-$version-py3-none-win32.whl" ]] || fail "the Windows wheel is named $(basename "$win_wheel")"
"$work/venv/bin/pip" install --quiet --no-index --no-deps --platform win32 --only-binary=:all: \
  --target "$work/win32-site" "$win_wheel" || fail "pip does not install the wheel for win32"
cmp -s "$work/win32-site/brisolt/BrisoltLib.dll" "$win_root/bin/BrisoltLib.dll" \
  || fail "the Windows wheel does not carry the archive's DLL"
grep -qx "Tag: py3-none-win32" "$work/win32-site/brisolt-$version.dist-info/WHEEL" || fail "the Windows wheel's tag"
grep -qx "Root-Is-Purelib: false" "$work/win32-site/brisolt-$version.dist-info/WHEEL" \
  || fail "the Windows wheel claims to be pure Python"

echo "--- C#: the NuGet package's layout and metadata"
nupkg=$(grep '\.nupkg$' "$work/win32.log" | tail -n 1)
[[ $(basename "$nupkg") == "BrisoltLib.$version.nupkg" ]] || fail "the package is named $(basename "$nupkg")"
mkdir "$work/nupkg"
(cd "$work/nupkg" && unzip -q "$nupkg")
for entry in BrisoltLib.nuspec lib/net45/Brisolt.dll runtimes/win-x86/native/BrisoltLib.dll build/net45/BrisoltLib.targets; do
  [[ -f $work/nupkg/$entry ]] || fail "the package lacks $entry"
done
cmp -s "$work/nupkg/runtimes/win-x86/native/BrisoltLib.dll" "$win_root/bin/BrisoltLib.dll" \
  || fail "the package does not carry the archive's DLL"
unexpected=$(cd "$work/nupkg" && find . -type f ! -path './_rels/*' ! -path './package/*' ! -name '\[Content_Types\].xml' \
               ! -name BrisoltLib.nuspec ! -name README.md ! -path ./lib/net45/Brisolt.dll \
               ! -path ./runtimes/win-x86/native/BrisoltLib.dll ! -path ./build/net45/BrisoltLib.targets)
[[ -z $unexpected ]] || fail "the package holds more: $unexpected"
# The MSBuild file names the DLL where the package holds it (from build/net45/, two folders up).
grep -qF 'Include="$(MSBuildThisFileDirectory)..\..\runtimes\win-x86\native\BrisoltLib.dll"' \
  "$work/nupkg/build/net45/BrisoltLib.targets" || fail "the package's MSBuild file does not name its DLL"
python3 - "$work/nupkg/BrisoltLib.nuspec" "$version" <<'EOF' || fail "the package's metadata"
import sys, xml.etree.ElementTree as tree
path, version = sys.argv[1:3]
metadata = tree.parse(path).getroot().find("{*}metadata")
field = lambda name: (metadata.findtext("{*}" + name) or "").strip()
assert field("id") == "BrisoltLib", field("id")
assert field("version") == version, field("version")
assert field("authors") == "VARNOCK", field("authors")
assert "Tessaron.dll" in field("description")
EOF

echo "--- C#: consumed from a local feed with Mono, and called"
mkdir "$work/feed"
cp "$nupkg" "$work/feed/"
(cd "$work" && HOME=$work nuget install BrisoltLib -Version "$version" -Source "$work/feed" \
   -OutputDirectory "$work/packages" -NonInteractive) > "$work/nuget.log" 2>&1 \
  || { cat "$work/nuget.log" >&2; fail "nuget does not install the package from a local feed"; }
assembly=$work/packages/BrisoltLib.$version/lib/net45/Brisolt.dll
[[ -f $assembly ]] || fail "the installed package has no lib/net45/Brisolt.dll"
cat > "$work/Consumer.cs" <<'EOF'
using System;
using Brisolt;

static class Consumer
{
    static int Main()
    {
        BrisoltLibrary.SetEnvironment(BrisoltEnvironment.Test);
        try
        {
            BrisoltLibrary.SetEnvironment((BrisoltEnvironment)7);
            return 1;
        }
        catch (BrisoltException)
        {
        }
        Console.WriteLine("nuget consumer: binding " + BrisoltLibrary.BindingVersion + " called the library");
        return 0;
    }
}
EOF
mkdir "$work/app"
cp "$assembly" "$work/app/"
mcs -nologo -warnaserror+ -r:"$work/app/Brisolt.dll" -out:"$work/app/Consumer.exe" "$work/Consumer.cs"
LD_LIBRARY_PATH=$native_root/lib mono "$work/app/Consumer.exe" || fail "the program built against the package fails"
echo "--- Pascal: the Lazarus package, built by lazbuild"
cp -R "$native_root/share/BrisoltLib/bindings/pascal" "$work/pascal"
python3 - "$work/pascal/brisolt_pascal.lpk" "$version" <<'EOF' || fail "the Lazarus package's version is not the release's"
import sys, xml.etree.ElementTree as tree
path, version = sys.argv[1:3]
number = tree.parse(path).getroot().find("Package/Version")
found = ".".join(number.get(part, "0") for part in ("Major", "Minor", "Release"))
assert found == version, found
EOF
lazbuild --primary-config-path="$work/lazarus-config" "$work/pascal/brisolt_pascal.lpk" > "$work/lazbuild.log" 2>&1 \
  || { cat "$work/lazbuild.log" >&2; fail "lazbuild does not build the package"; }
units=$work/pascal/lib/$(uname -m)-linux
[[ -f $units/BrisoltLib.ppu ]] || fail "the package's build left no BrisoltLib.ppu in $units"
cat > "$work/consumer.pas" <<'EOF'
program consumer;
{$MODE DELPHI}{$H+}
uses BrisoltLib;
begin
  BrisoltSetEnvironment(envTest);
  if Brisolt_SetEnvironment(7) <> -1 then Halt(1);
  WriteLn('lazarus package consumer: called the library');
end.
EOF
fpc -vewq -Fu"$units" -FU"$work" -Fl"$native_root/lib" -k-rpath="$native_root/lib" -o"$work/consumer" \
    "$work/consumer.pas" > "$work/fpc.log" 2>&1 || { cat "$work/fpc.log" >&2; fail "a program does not compile against the package"; }
"$work/consumer" || fail "the program built against the package fails"
echo "ecosystem_packages_test: passed"
