#!/usr/bin/env bash
# The Windows release archive, as a brokerage's release engineer, its IT and an MSVC host see it:
#  - packaging a build that keeps the public default secrets is refused, naming them;
#  - with a deployment's own values and its code-signing key (a throw-away CA here), the archive
#    is named with its code page setting (-cpsystem; -cp950 for the other build) and holds the DLL, the MSVC import library, the .def
#    file, the headers, and under share/BrisoltLib/ the reference, the change log, the bindings
#    (without their tests), the settings text (no transport password, the hash texts as fingerprints) and the bill of
#    materials; SHA256SUMS covers every file and its sums hold; nothing else is in it;
#  - osslsigncode verify accepts the signed DLL against the CA and rejects a copy with one
#    changed byte; without its signature it is the unsigned build's DLL, byte for byte; the detached signature of SHA256SUMS verifies with docs/api.md's openssl
#    command line, and fails for a changed SHA256SUMS;
#  - the bill of materials is SPDX 2.3 and names every library linked in or imported;
#  - a host compiled as MSVC compiles one (clang for i686-pc-windows-msvc, lld-link, SafeSEH) and
#    linked against the archive's BrisoltLib.lib runs under Wine with the archive's DLL.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
answer_help "$0" "$@"
cd "$(dirname "$0")/../.."
export BRISOLT_RELEASE_BUILD_DIR=${BRISOLT_RELEASE_BUILD_DIR:-$PWD/build/package-test}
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

echo "--- a signed archive with the deployment's own values"
bash tests/package/codesign_ca.sh "$work/ca" > /dev/null
password=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
archive=$(bash scripts/release-package.sh --sign-key "$work/ca/signer.key" --sign-cert "$work/ca/signer.pem" \
            "${hosts[@]}" -DBRISOLT_TRANSPORT_USER=desk -DBRISOLT_TRANSPORT_PASSWORD="$password" \
            -DBRISOLT_IDENTIFY_HASH_SUFFIX=Zx9Kq -DBRISOLT_MID_HASH_INFIX=Tr5mW2pLs | tail -n 1)
version=$(cat VERSION)
name=BrisoltLib-$version-win32-cpsystem
[[ $(basename "$archive") == "$name.zip" ]] || fail "archive named $(basename "$archive")"
(cd "$work" && cmake -E tar xf "$archive")
root=$work/$name
[[ -d $root ]] || fail "the archive has no top folder $name"

# The build with code page 950 fixed is named so (configured only: the name is set there).
cmake -S . -B "$work/cp950" --toolchain cmake/toolchain-mingw-i686.cmake -DBRISOLT_BUILD_TESTS=OFF \
      -DBRISOLT_BUILD_SANDBOX=OFF -DBRISOLT_OPENSSL_MINGW_ROOT="$(bash scripts/build-openssl-mingw.sh 2>/dev/null)" \
      -DBRISOLT_TEXT_CODE_PAGE=950 > "$work/cp950.log" 2>&1 || { cat "$work/cp950.log" >&2; fail "configuring the cp950 build"; }
[[ $(cat "$work/cp950/package/name.txt") == "BrisoltLib-$version-win32-cp950" ]] \
  || fail "the cp950 build's archive would be named $(cat "$work/cp950/package/name.txt")"

share=share/BrisoltLib
expected=(bin/BrisoltLib.dll lib/BrisoltLib.lib lib/libBrisoltLib.dll.a lib/BrisoltLib.def include/BrisoltLib.h
          include/BrisoltLib.hpp $share/docs/api.md $share/docs/SETTINGS.txt $share/BrisoltLib.spdx.json
          $share/docs/CHANGELOG.md SHA256SUMS SHA256SUMS.p7s VERSION)
for binding in bindings/*/; do
  expected+=("$share/${binding}README.md" "$share/${binding}VERSION")
done
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "the archive lacks $file"
done
# Only what a host needs: no tests, build files or leftovers of a build, nothing at the old places.
strays=$(cd "$root" && find . -type f \( -path '*/tests/*' -o -name CMakeLists.txt -o -name '*sandbox_example*' \
           -o -name '*.o' -o -name '*.pyc' -o -name '*.ppu' -o -name '*.exe' -o -name '*.log' \) -print;
         cd "$root" && find . -maxdepth 1 \( -name bindings -o -name docs \) -print)
[[ -z $strays ]] || fail "the archive holds what it should not: $strays"
loose=$(find "$root/$share/bindings" -mindepth 1 -maxdepth 1 ! -type d -printf '%f ')
[[ -z $loose ]] || fail "share/BrisoltLib/bindings/ holds files beside the bindings' folders: $loose"
git ls-files --error-unmatch $(cd "$root/$share" && find bindings -type f ! -name VERSION) > /dev/null 2>&1 \
  || fail "the archive's bindings hold files the commit does not track"
(cd "$root" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archive's files"
listed=$(wc -l < "$root/SHA256SUMS")
present=$(cd "$root" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.p7s | wc -l)
[[ $listed -eq $present ]] || fail "SHA256SUMS lists $listed files, the archive holds $present"
settings=$root/$share/docs/SETTINGS.txt
grep -q "BRISOLT_TRANSPORT_USER=desk" "$settings" || fail "SETTINGS.txt lacks the transport user"
grep -q "BRISOLT_GATEWAY_HOST=gateway.example.test" "$settings" || fail "SETTINGS.txt lacks the gateway"
! grep -q "$password\|TRANSPORT_PASSWORD" "$settings" || fail "SETTINGS.txt names the transport password"
! grep -q "Zx9Kq\|Tr5mW2pLs" "$settings" || fail "SETTINGS.txt gives a hash text in clear"
for hashed in "BRISOLT_IDENTIFY_HASH_SUFFIX Zx9Kq" "BRISOLT_MID_HASH_INFIX Tr5mW2pLs"; do
  set -- $hashed
  grep -qx "$1 SHA-256 fingerprint: $(printf '%s' "$2" | sha256sum | cut -d' ' -f1)" "$settings" \
    || fail "SETTINGS.txt lacks the fingerprint of $1"
done
! grep -rq "$password" "$root/share" "$root/include" 2>/dev/null || fail "the password stands in a text of the archive"

echo "--- the Authenticode signature: accepted, and refused for one changed byte"
dll=$root/bin/BrisoltLib.dll
osslsigncode verify -in "$dll" -CAfile "$work/ca/ca.pem" > "$work/verify.log" 2>&1 \
  || { cat "$work/verify.log" >&2; fail "osslsigncode does not accept the signed DLL"; }
cp "$dll" "$work/tampered.dll"
# One byte of the code, well inside the image and before the signature.
offset=$(( $(stat -c %s "$dll") / 3 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$dll" | tr -d ' ')
printf "$(printf '\\%03o' $(( byte ^ 1 )))" | dd of="$work/tampered.dll" bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s "$dll" "$work/tampered.dll" && fail "the tampered copy is the same as the DLL"
if osslsigncode verify -in "$work/tampered.dll" -CAfile "$work/ca/ca.pem" > "$work/tampered.log" 2>&1; then
  fail "osslsigncode accepts a DLL with a changed byte"
fi
grep -q MISMATCH "$work/tampered.log" || { cat "$work/tampered.log" >&2; fail "the tampered DLL was refused for another reason"; }

# The signature is all that signing adds: without it, the DLL is the build's own, unsigned bytes
# (which tests/package/reproducible_test.sh finds the same in every build of the commit).
osslsigncode remove-signature -in "$dll" -out "$work/unsigned.dll" > /dev/null 2>&1
cmp -s "$work/unsigned.dll" "$BRISOLT_RELEASE_BUILD_DIR/build/bin/BrisoltLib.dll" \
  || fail "the signed DLL without its signature is not the unsigned build"

echo "--- the detached signature of SHA256SUMS, as docs/api.md verifies it"
# The command line docs/api.md gives, with its file names, run in the unpacked archive.
verify_line=$(grep -o 'openssl cms -verify [^`]*' docs/api.md | grep -F 'SHA256SUMS.p7s' | head -n 1)
[[ -n $verify_line ]] || fail "docs/api.md gives no openssl cms -verify command line for SHA256SUMS.p7s"
cp "$work/ca/ca.pem" "$root/../deployment-ca.pem"
(cd "$root" && eval "$verify_line") > "$work/cms.log" 2>&1 \
  || { cat "$work/cms.log" >&2; fail "the signature of SHA256SUMS does not verify with: $verify_line"; }
cp "$root/SHA256SUMS" "$work/SHA256SUMS.good"
echo "$(printf '0%.0s' {1..64})  bin/extra.dll" >> "$root/SHA256SUMS"
if (cd "$root" && eval "$verify_line") > "$work/cms.log" 2>&1; then
  fail "the signature verifies for a changed SHA256SUMS"
fi
cp "$work/SHA256SUMS.good" "$root/SHA256SUMS"

echo "--- the bill of materials"
python3 tests/package/spdx_check.py "$root/$share/BrisoltLib.spdx.json" "$root" --version "$version" \
  --library-map "$BRISOLT_RELEASE_BUILD_DIR/build/package/BrisoltLib.map" --pe "$dll" \
  || fail "the bill of materials does not hold"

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
