#!/usr/bin/env bash
# Installs what the native build, its tests and the sandbox need from Debian, when missing;
# further packages may be named on the command line.
#
#   bash scripts/setup-native.sh [package...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
answer_help "$0" "$@"

packages=(cmake g++ make pkg-config openssl ca-certificates util-linux
          libssl-dev libcurl4-openssl-dev libcpp-httplib-dev libgtest-dev libgmock-dev
          nlohmann-json3-dev python3
          # the C# binding's build and tests (Mono, with its code page 950 in I18N.CJK)
          mono-mcs mono-runtime libmono-i18n-cjk4.0-cil
          # the Pascal binding's tests (Free Pascal with its fcl units)
          fp-compiler fp-units-fcl
          "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
