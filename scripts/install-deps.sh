#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian packages.
# Idempotent and quiet when all is there.
set -euo pipefail

packages=(
  cmake g++ make ninja-build
  g++-arm-linux-gnueabi g++-i686-linux-gnu libc6-i386
  qemu-user
  libboost1.81-dev googletest
  python3 iproute2 procps
  chromium chromium-driver
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
