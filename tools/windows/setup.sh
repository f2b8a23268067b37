#!/usr/bin/env bash
# Installs what the Windows build and its checks need: CMake, Ninja, Debian's JUCE, MinGW-w64,
# Debian's zlib for MinGW, NSIS, Wine, and the source entries `apt-get source` reads libpng
# and libjpeg from. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config ccache juce-modules-source
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  nsis
  wine wine64
  dpkg-dev
  xvfb xauth x11-utils xdotool imagemagick
  python3 python3-numpy python3-pil openssl
  fonts-noto-cjk
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0

# Source entries for the same archives and suites as the binary ones.
src_list=/etc/apt/sources.list.d/velmor-deb-src.sources
if ! apt-cache showsrc libpng1.6 >/dev/null 2>&1 || ! apt-cache showsrc libjpeg-turbo >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/velmor-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "windows setup: all packages present"
  exit 0
fi

[ "$updated" -eq 1 ] || $SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
