#!/usr/bin/env bash
# Builds static MinGW-w64 libraries of libpng and libjpeg from Debian's own source packages
# (Debian ships zlib for MinGW, but not these two) and prints the prefix they were installed
# into. Each build is kept under the cache folder, named after the source versions it was made
# from, so later runs only check the versions.
#   mingw-libs.sh <cache folder>
# Needs the deb-src entries (tools/windows/setup.sh) and the packages it installs.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
toolchain="$here/../../cmake/MinGW-w64.cmake"
cache=$1
mkdir -p "$cache"

log() { echo "mingw-libs: $*" >&2; }

# Source versions the archive lists, newest first.
source_versions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u | sort -r -V
}

# Unpacks a source package into $2 and prints the version used. A security update's
# description (.dsc) may be missing from the mirror while its tarball is there: older
# versions are tried next, and as the last resort the upstream tarball alone is unpacked.
fetch_source() {
  local package=$1 dest=$2 version
  mkdir -p "$dest"
  for version in $(source_versions "$package"); do
    if (cd "$dest" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      echo "$version"
      return 0
    fi
    log "no complete source package for $package $version; trying an older one"
  done
  local orig
  orig=$(ls "$dest"/*.orig.tar.* 2>/dev/null | head -n 1 || true)
  if [ -n "$orig" ]; then
    log "unpacking the upstream tarball $(basename "$orig") without Debian's changes"
    tar -xf "$orig" -C "$dest"
    basename "$orig" | sed 's/^[^_]*_\(.*\)\.orig\.tar\..*$/\1-orig/'
    return 0
  fi
  log "can not fetch the source of $package"
  return 1
}

# The cache is keyed by the newest version that has a complete source package; an earlier
# run may already have built it.
cached_prefix() {
  local png jpeg
  for png in $(source_versions libpng1.6); do
    for jpeg in $(source_versions libjpeg-turbo); do
      local dir="$cache/png-${png}_jpeg-${jpeg//:/_}"
      if [ -f "$dir/.complete" ]; then
        echo "$dir"
        return 0
      fi
    done
  done
  return 1
}

if prefix=$(cached_prefix); then
  log "using the cached build in $prefix"
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d "$cache/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT

png_version=$(fetch_source libpng1.6 "$work/png")
jpeg_version=$(fetch_source libjpeg-turbo "$work/jpeg")
prefix="$cache/png-${png_version}_jpeg-${jpeg_version//:/_}"
# Installed where it stays; only a finished build is marked complete.
stage="$prefix"
rm -rf "$stage"
log "building libpng $png_version and libjpeg-turbo $jpeg_version for MinGW-w64"

# Runs a build step with its output in a log, shown (the end of it) only when the step fails.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log" >&2
    log "$name failed"
    exit 1
  fi
}

jobs=$(nproc)
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage")

jpeg_src=$(find "$work/jpeg" -mindepth 1 -maxdepth 1 -type d | head -n 1)
step jpeg-configure cmake -S "$jpeg_src" -B "$work/jpeg-build" "${cross[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
step jpeg-build cmake --build "$work/jpeg-build" -j "$jobs" --target jpeg-static
mkdir -p "$stage/lib" "$stage/include" "$stage/lib/pkgconfig"
cp "$work/jpeg-build/libjpeg.a" "$stage/lib/"
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$work/jpeg-build/jconfig.h" "$stage/include/"
# JUCE reads the library's internals (it defines JPEG_INTERNALS before jpeglib.h).
cp "$jpeg_src/jpegint.h" "$stage/include/"
# jconfig.h leaves out its `boolean` once windows.h has been seen, trusting the one there; but
# JUCE includes jpeglib.h inside a namespace of its own and needs the type declared in it.
# Both declare unsigned char, so the typedef may simply always be there.
sed -i 's|^#ifndef __RPCNDR_H__.*$|#if 1 /* always: JUCE includes this inside its own namespace */|' "$stage/include/jconfig.h"
grep -q 'typedef unsigned char boolean' "$stage/include/jconfig.h"

png_src=$(find "$work/png" -mindepth 1 -maxdepth 1 -type d | head -n 1)
step png-configure cmake -S "$png_src" -B "$work/png-build" "${cross[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
step png-build cmake --build "$work/png-build" -j "$jobs"
step png-install cmake --install "$work/png-build"

touch "$prefix/.complete"
log "installed into $prefix"
echo "$prefix"
