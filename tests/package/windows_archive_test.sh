#!/usr/bin/env bash
# The Windows release archive, as a brokerage's release engineer and an MSVC host see it:
#  - packaging a build that keeps the public default secrets is refused, naming them;
#  - with a deployment's own values, the archive holds the DLL, the MSVC import library, the
#    .def file, the headers, the reference, the bindings, the settings text (no transport
#    password) and SHA256SUMS, whose sums hold;
#  - a host compiled as MSVC compiles one (clang for i686-pc-windows-msvc, lld-link, SafeSEH) and
#    linked against the archive's BrisoltLib.lib runs under Wine with the archive's DLL.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BRISOLT_RELEASE_BUILD_DIR=${BRISOLT_RELEASE_BUILD_DIR:-build/package-test}
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "windows_archive_test: $*" >&2; exit 1; }
hosts=(-DBRISOLT_GATEWAY_HOST=gateway.example.test -DBRISOLT_GATEWAY_TEST_HOST=gateway-uat.example.test
       -DBRISOLT_QUERY_HOST=query.example.test -DBRISOLT_QUERY_TEST_HOST=query-uat.example.test
       -DBRISOLT_MID_HOST=mid.example.test -DBRISOLT_MID_TEST_HOST=mid-uat.example.test)

echo "--- the public defaults are refused"
if bash scripts/release-package.sh "${hosts[@]}" -DBRISOLT_TRANSPORT_USER=usr -DBRISOLT_TRANSPORT_PASSWORD=kwezy \
     -DBRISOLT_IDENTIFY_HASH_SUFFIX=Qm7sV -DBRISOLT_MID_HASH_INFIX=pR4tZ8wKd > "$work/refused.log" 2>&1; then
  fail "an archive was made with the public defaults"
fi
for name in BRISOLT_TRANSPORT_USER BRISOLT_TRANSPORT_PASSWORD BRISOLT_IDENTIFY_HASH_SUFFIX BRISOLT_MID_HASH_INFIX; do
  tr '\n' ' ' < "$work/refused.log" | grep -q "refusing to package a build whose .*$name" \
    || { cat "$work/refused.log" >&2; fail "the refusal does not name $name"; }
done

echo "--- an archive with the deployment's own values"
password=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
archive=$(bash scripts/release-package.sh "${hosts[@]}" -DBRISOLT_TRANSPORT_USER=desk -DBRISOLT_TRANSPORT_PASSWORD="$password" \
            -DBRISOLT_IDENTIFY_HASH_SUFFIX=Zx9Kq -DBRISOLT_MID_HASH_INFIX=Tr5mW2pLs | tail -n 1)
version=$(cat VERSION)
[[ $(basename "$archive") == "BrisoltLib-$version-win32.zip" ]] || fail "archive named $(basename "$archive")"
(cd "$work" && cmake -E tar xf "$OLDPWD/$archive")
root=$work/BrisoltLib-$version-win32
[[ -d $root ]] || fail "the archive has no top folder BrisoltLib-$version-win32"

expected=(bin/BrisoltLib.dll lib/BrisoltLib.lib lib/libBrisoltLib.dll.a lib/BrisoltLib.def include/BrisoltLib.h
          docs/SETTINGS.txt SHA256SUMS VERSION)
[[ -f include/BrisoltLib.hpp ]] && expected+=(include/BrisoltLib.hpp)
[[ -f docs/api.md ]] && expected+=(docs/api.md)
for binding in bindings/*/; do
  [[ -d $binding ]] && expected+=("${binding}README.md" "${binding}VERSION")
done
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "the archive lacks $file"
done
(cd "$root" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archive's files"
listed=$(wc -l < "$root/SHA256SUMS")
present=$(cd "$root" && find . -type f ! -name SHA256SUMS | wc -l)
[[ $listed -eq $present ]] || fail "SHA256SUMS lists $listed files, the archive holds $present"
grep -q "BRISOLT_TRANSPORT_USER=desk" "$root/docs/SETTINGS.txt" || fail "SETTINGS.txt lacks the transport user"
grep -q "BRISOLT_GATEWAY_HOST=gateway.example.test" "$root/docs/SETTINGS.txt" || fail "SETTINGS.txt lacks the gateway"
! grep -q "$password\|TRANSPORT_PASSWORD" "$root/docs/SETTINGS.txt" || fail "SETTINGS.txt names the transport password"
! grep -rq "$password" "$root/docs" "$root/include" "$root/bindings" 2>/dev/null || fail "the password stands in a text of the archive"

echo "--- an MSVC host linked against the archive's import library"
clang=$(command -v clang || command -v clang-14)
lld_link=$(command -v lld-link || command -v lld-link-14)
"$clang" --target=i686-pc-windows-msvc -Wall -Wextra -Werror -O1 -I"$root/include" \
  -c tests/wine/msvc_host.c -o "$work/msvc_host.obj"
mkdir "$work/host"
"$lld_link" /nologo /machine:x86 /safeseh /entry:HostEntry /subsystem:console /nodefaultlib \
  "$work/msvc_host.obj" "$root/lib/BrisoltLib.lib" /out:"$work/host/msvc_host.exe"
cp "$root/bin/BrisoltLib.dll" "$work/host/"
sh tests/wine/run.sh "$work/host/msvc_host.exe" || fail "the host linked against the archive's import library failed ($?)"
echo "windows_archive_test: passed"
