#!/usr/bin/env bash
# Installs everything needed to build, test and run Korvo on Debian 12.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libssl-dev libsqlite3-dev sqlite3
  libgsm1-dev libspeex-dev libasound2-dev libzip-dev
  qt6-base-dev libgl-dev fonts-dejavu-core libudev-dev libxcb1-dev
  sox espeak-ng ffmpeg
  libtheora-dev libavcodec-dev libavutil-dev libv4l-dev
  xvfb xauth xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
