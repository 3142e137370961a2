#!/usr/bin/env bash
# Builds the release of one commit for one deployment, from the commit's tracked files only:
#
#   scripts/release-package.sh [--native] [--sign-key KEY.pem --sign-cert CERT.pem
#                              [--sign-pass-file FILE] [--sign-timestamp URL]] -DBRISOLT_...=... ...
#
# Windows (the default): the 32-bit DLL built with mingw-w64, packed as
# BrisoltLib-<version>-win32-cp<system|950>.zip, with a Python wheel (win32) and a NuGet package.
# --native: libBrisoltLib.so for this machine, packed as BrisoltLib-<version>-linux-<cpu>.tar.gz,
# with a Python wheel for it.
#
# Every -D goes to the configure step (the settings are listed in the README). The archive is
# refused while the transport credentials or the hash texts keep their public defaults. The same
# commit with the same settings gives the same bytes, in any directory and at any time (the
# times come from the commit, SOURCE_DATE_EPOCH). Given the deployment's code-signing key and
# certificate (or BRISOLT_SIGNING_KEY, BRISOLT_SIGNING_CERT), the DLL carries an Authenticode
# signature and SHA256SUMS a detached CMS signature, SHA256SUMS.p7s; without them the archive is
# said to be unsigned. The working directory is build/<win32|native>-release, or the one
# BRISOLT_RELEASE_BUILD_DIR names; what it makes lies in its dist/, and the archive's path is
# printed last.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source scripts/lib.sh
start=$(date +%s)
say() { echo "release-package: $* ($(( $(date +%s) - start ))s)" >&2; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }

platform=win32
key=${BRISOLT_SIGNING_KEY:-}
cert=${BRISOLT_SIGNING_CERT:-}
pass_file=${BRISOLT_SIGNING_PASS_FILE:-}
timestamp_url=
while (($#)); do
  case $1 in
    --native) platform=native; shift ;;
    --sign-key) key=$2; shift 2 ;;
    --sign-cert) cert=$2; shift 2 ;;
    --sign-pass-file) pass_file=$2; shift 2 ;;
    --sign-timestamp) timestamp_url=$2; shift 2 ;;
    -h|--help) script_usage scripts/release-package.sh; exit 0 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [[ -n $key$cert && ( -z $key || -z $cert ) ]]; then
  echo "release-package: signing needs both the key and the certificate" >&2; exit 2
fi
[[ -z $key ]] || key=$(absolute "$key")
[[ -z $cert ]] || cert=$(absolute "$cert")
[[ -z $pass_file ]] || pass_file=$(absolute "$pass_file")

dir=$(absolute "${BRISOLT_RELEASE_BUILD_DIR:-build/$platform-release}")
source_dir=$dir/source build_dir=$dir/build stage=$dir/stage dist=$dir/dist
mkdir -p "$dir"
run_logged() {  # name command...: the output goes to $dir/<name>.log, shown on failure
  "${@:2}" > "$dir/$1.log" 2>&1 || { cat "$dir/$1.log" >&2; echo "release-package: $1 failed" >&2; exit 1; }
}

# --- the commit's tracked files -------------------------------------------------------------
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  say "the tree has uncommitted changes: the release is built from commit $commit without them"
fi
if [[ $(cat "$dir/source.commit" 2>/dev/null) != "$commit" ]]; then
  say "exporting commit $commit"
  rm -rf "$source_dir" "$dir/source.commit"
  mkdir -p "$source_dir"
  git archive "$commit" | tar -x -C "$source_dir"
  echo "$commit" > "$dir/source.commit"
fi

# --- build ----------------------------------------------------------------------------------
# The packers and signers, from Debian, when missing (the Windows cross compilers come with
# scripts/windows-leg.sh).
bash scripts/setup-native.sh zip unzip osslsigncode python3-build python3-wheel python3-setuptools \
  python3-venv nuget >&2
configure=(-DCMAKE_BUILD_TYPE=Release -DBRISOLT_BUILD_TESTS=OFF -DBRISOLT_BUILD_SANDBOX=OFF
           -DBRISOLT_REPRODUCIBLE=ON)
if [[ $platform == win32 ]]; then
  openssl_root=$(bash scripts/build-openssl-mingw.sh)
  configure+=(-DBRISOLT_OPENSSL_MINGW_ROOT="$openssl_root")
  [[ -f $build_dir/CMakeCache.txt ]] || configure+=(--toolchain "$source_dir/cmake/toolchain-mingw-i686.cmake")
fi
say "configuring ($platform)"
run_logged configure cmake -S "$source_dir" -B "$build_dir" "${configure[@]}" "$@"
grep -A3 "CMake Warning" "$dir/configure.log" >&2 || true
say "building"
run_logged build cmake --build "$build_dir" -j"$(nproc)"
cmake -P "$build_dir/package/refuse_public_defaults.cmake"

# --- what the archive holds -----------------------------------------------------------------
name=$(cat "$build_dir/package/name.txt")
version=$(cat "$source_dir/VERSION")
root=$stage/$name
rm -rf "$stage"
run_logged install cmake --install "$build_dir" --prefix "$root"
rm -f "$root/SHA256SUMS"

if [[ $platform == win32 ]]; then
  if [[ -n $key ]]; then
    say "signing bin/BrisoltLib.dll (Authenticode)"
    sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n BrisoltLib)
    [[ -z $pass_file ]] || sign+=(-readpass "$pass_file")
    [[ -z $timestamp_url ]] || sign+=(-ts "$timestamp_url")
    run_logged sign "${sign[@]}" -in "$root/bin/BrisoltLib.dll" -out "$stage/BrisoltLib.signed.dll"
    mv "$stage/BrisoltLib.signed.dll" "$root/bin/BrisoltLib.dll"
  else
    say "no signing key and certificate: the DLL and SHA256SUMS are unsigned"
  fi
fi

say "bill of materials"
python3 scripts/release/sbom.py --root "$root" --platform "$platform" --name "$name" \
  --version "$version" --commit "$commit" --library-map "$build_dir/package/BrisoltLib.map" \
  ${openssl_root:+--openssl-root "$openssl_root"} --out "$root/share/BrisoltLib/BrisoltLib.spdx.json"

# The checksums of every file, for `sha256sum -c`, and their signature.
(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) > "$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$root/SHA256SUMS"
if [[ -n $key ]]; then
  say "signing SHA256SUMS (detached CMS, SHA256SUMS.p7s)"
  # The first certificate of the file signs; any after it (intermediates) travel in the signature.
  awk -v out="$stage/chain.pem" '/BEGIN CERTIFICATE/{n++} n>1{print > out}' "$cert"
  cms=(openssl cms -sign -binary -md sha256 -in "$root/SHA256SUMS" -signer "$cert" -inkey "$key"
       -outform DER -out "$root/SHA256SUMS.p7s")
  [[ ! -s $stage/chain.pem ]] || cms+=(-certfile "$stage/chain.pem")
  [[ -z $pass_file ]] || cms+=(-passin "file:$pass_file")
  run_logged sign-sums "${cms[@]}"
  rm -f "$stage/chain.pem"
fi

# --- packing: sorted entries, the commit's time, no owners, fixed modes ----------------------
say "packing $name"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -perm -u+x -exec chmod 0755 {} +
find "$root" -type f ! -perm -u+x -exec chmod 0644 {} +
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$dist"
if [[ $platform == win32 ]]; then
  archive=$dist/$name.zip
  rm -f "$archive"
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -@ "$archive")
else
  archive=$dist/$name.tar.gz
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
      -C "$stage" -cf - "$name" | gzip -9 -n > "$archive"
fi

# --- each ecosystem's package, from the same files ------------------------------------------
say "Python wheel"
wheel=$(bash scripts/release/python-wheel.sh "$root" "$platform" "$dist" "$dir/wheel")
echo "$wheel"
if [[ $platform == win32 ]]; then
  say "NuGet package"
  nupkg=$(bash scripts/release/nuget-package.sh "$root" "$dist" "$dir/nuget")
  echo "$nupkg"
fi
if [[ -z $key ]]; then
  say "unsigned: $archive carries no Authenticode signature and no SHA256SUMS.p7s"
fi
echo "$archive"
