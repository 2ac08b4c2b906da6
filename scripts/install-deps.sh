#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are
# present. Runs apt-get as root (or through sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libluajit-5.1-dev liblua5.1-0-dev lua-cjson-dev lua-bitop-dev
  libcurl4-openssl-dev libarchive-dev libarchive-tools libsqlite3-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libstb-dev libvorbis-dev libfmt-dev libcpp-httplib-dev nginx zip
  libgtest-dev libgmock-dev libbenchmark-dev
  zip python3 util-linux
  libpixman-1-dev libfreetype-dev libharfbuzz-dev fonts-dejavu-core libpng-dev libjpeg-dev libsdl2-dev
  xvfb xauth
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
