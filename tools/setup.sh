#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev llvm
  juce-modules-source
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libfreetype-dev libfontconfig1-dev libcurl4-gnutls-dev libpng-dev libjpeg-dev zlib1g-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev libopusfile-dev libmpg123-dev libmp3lame-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libebur128-dev libsoxr-dev libtag1-dev
  flac lame vorbis-tools opus-tools mpg123 id3v2
  xvfb xauth x11-apps x11-utils libfontconfig-dev
  openbox xdotool imagemagick
  fonts-dejavu-core fonts-noto-cjk
  fonts-urw-base35 fonts-liberation2 fonts-dejavu-extra
  ccache
  ffmpeg sox libsox-fmt-all
  valgrind
  python3 python3-pil python3-numpy
  sox libsox-fmt-all ffmpeg
  lv2file x42-plugins
  ardour
  ca-certificates openssl
  lintian lilv-utils man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
