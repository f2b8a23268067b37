#!/usr/bin/env bash
# Builds the VST3 and LV2 bundles (if needed) and copies them into the user's plug-in
# folders: ~/.vst3/Velmor.vst3 and ~/.lv2/Velmor.lv2. Safe to run again; it replaces
# an earlier install. Build folder: $BUILD_DIR, default <repo>/build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target Velmor_VST3 Velmor_LV2

config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
artefacts="$build/Velmor_artefacts/${config:-Release}"

install_bundle() {  # source bundle, destination folder
  local src="$1" dest="$2/$(basename "$1")"
  [ -d "$src" ] || { echo "install: $src was not built" >&2; exit 1; }
  mkdir -p "$2"
  rm -rf "$dest.tmp"
  cp -R "$src" "$dest.tmp"
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
  echo "installed $dest"
}

install_bundle "$artefacts/VST3/Velmor.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Velmor.lv2" "$HOME/.lv2"
