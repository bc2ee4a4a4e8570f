#!/usr/bin/env bash
# Installs the Debian packages that building, testing and playing need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3 clang
  libsdl2-dev libsdl2-mixer-dev libogg-dev libvorbis-dev libtheora-dev libyuv-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libminizip-dev rapidjson-dev libtinyxml-dev
  libcurl4-openssl-dev libexpat1-dev libgl-dev libfreetype-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 zip unzip tar ccache fonts-dejavu-core
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
