#!/usr/bin/env bash
# Two release builds of this commit with the same settings, in two directories (of different
# lengths), started at different times, with different umasks and time zones, must give the
# same bytes: the DLL, both import libraries, the zip and the wheel of the Windows release; the
# library, the .tar.gz and the wheel of the native one. On a difference, diffoscope's report of it is printed.
#
#   tests/package/reproducible_test.sh [win32|native]...   (both when none is given)
#
# The builds of a pair run at the same time, the second a few seconds after the first, so that
# any clock time that reached the bytes differs between them.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
answer_help "$0" "$@"
cd "$(dirname "$0")/../.."
platforms=("$@")
((${#platforms[@]})) || platforms=(win32 native)
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "reproducible_test: $*" >&2; exit 1; }
bash scripts/setup-native.sh diffoscope-minimal > /dev/null
settings=(-DBRISOLT_GATEWAY_HOST=gateway.example.test -DBRISOLT_GATEWAY_TEST_HOST=gateway-uat.example.test
          -DBRISOLT_QUERY_HOST=query.example.test -DBRISOLT_QUERY_TEST_HOST=query-uat.example.test
          -DBRISOLT_MID_HOST=mid.example.test -DBRISOLT_MID_TEST_HOST=mid-uat.example.test
          -DBRISOLT_TRANSPORT_USER=desk -DBRISOLT_TRANSPORT_PASSWORD=Reproducible1
          -DBRISOLT_IDENTIFY_HASH_SUFFIX=Zx9Kq -DBRISOLT_MID_HASH_INFIX=Tr5mW2pLs)

# build <dir> <platform> <umask> <time zone>
build() {
  local flag=()
  [[ $2 == native ]] && flag=(--native)
  (umask "$3" && TZ=$4 BRISOLT_RELEASE_BUILD_DIR=$1 \
     bash scripts/release-package.sh "${flag[@]}" "${settings[@]}") > "$1.log" 2>&1
}

pids=()
for platform in "${platforms[@]}"; do
  first=$work/$platform-a
  second=$work/$platform-second-build-in-a-longer-directory
  build "$first" "$platform" 022 UTC & pids+=($!)
  sleep 3
  build "$second" "$platform" 002 Asia/Taipei & pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if ((status)); then
  tail -n 30 "$work"/*.log >&2
  fail "a release build failed"
fi

differ=0
for platform in "${platforms[@]}"; do
  first=$work/$platform-a
  second=$work/$platform-second-build-in-a-longer-directory
  name=$(cat "$first/build/package/name.txt")
  wheel=$(cd "$first" && find dist -name '*.whl')
  if [[ $platform == win32 ]]; then
    files=("dist/$name.zip" "stage/$name/bin/BrisoltLib.dll" "stage/$name/lib/BrisoltLib.lib"
           "stage/$name/lib/libBrisoltLib.dll.a" "$wheel")
  else
    library=$(cd "$first" && find "stage/$name/lib" -maxdepth 1 -type f -name 'libBrisoltLib.so.*')
    [[ -n $library ]] || fail "the native release has no libBrisoltLib.so.<version>"
    files=("dist/$name.tar.gz" "$library" "$wheel")
  fi
  for file in "${files[@]}"; do
    [[ -f $first/$file && -f $second/$file ]] || fail "$file is missing from a build"
    if cmp -s "$first/$file" "$second/$file"; then
      echo "same bytes: $file ($(sha256sum < "$first/$file" | cut -c1-16))"
    else
      echo "DIFFERENT: $file" >&2
      timeout 300 diffoscope --text - "$first/$file" "$second/$file" 2>&1 | head -n 200 >&2 || true
      differ=1
    fi
  done
done
((differ == 0)) || fail "two builds of one commit differ"
echo "reproducible_test: passed"
