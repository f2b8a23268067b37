#!/usr/bin/env bash
# Builds Velmor (if needed) and installs it for the current user through the project's install
# rules: the plug-ins as ~/.vst3/Velmor.vst3 and ~/.lv2/Velmor.lv2 (where hosts look for a user's
# plug-ins), the programs, manual pages, desktop entry, icons and bash completion under ~/.local.
# The installed files are listed in ~/.local/share/velmor/installed-files, which uninstall.sh
# removes exactly. Safe to run again: it replaces an earlier install.
# Build folder: $BUILD_DIR, default <repo>/build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
prefix="$HOME/.local"
manifest="$prefix/share/velmor/installed-files"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target Velmor_VST3 Velmor_LV2 Velmor_Standalone velmor-render velmor-hostinfo \
    velmor_compressed_docs

# Install into a scratch folder first, then move each piece to its place.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
staged="$stage$prefix"

# Where a staged path goes: the plug-in folders of the prefix become the user's plug-in folders.
target_of() {
  case "$1" in
    lib/vst3/*) echo "$HOME/.vst3/${1#lib/vst3/}" ;;
    lib/lv2/*)  echo "$HOME/.lv2/${1#lib/lv2/}" ;;
    *)          echo "$prefix/$1" ;;
  esac
}

# A bundle is replaced whole, so no file of an older build lingers in it.
for bundle in "$staged"/lib/vst3/* "$staged"/lib/lv2/*; do
  [ -d "$bundle" ] || { echo "install: no plug-in bundle was installed from $build" >&2; exit 1; }
  dest="$(target_of "${bundle#"$staged"/}")"
  mkdir -p "$(dirname "$dest")"
  rm -rf "$dest.tmp"
  cp -R "$bundle" "$dest.tmp"
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
  echo "installed $dest"
done

installed="$stage/installed-files"
(cd "$staged" && find . -type f | sed 's|^\./||' | sort) | while read -r rel; do
  dest="$(target_of "$rel")"
  case "$rel" in
    lib/vst3/* | lib/lv2/*) ;;  # in place already
    *)
      mkdir -p "$(dirname "$dest")"
      cp -p "$staged/$rel" "$dest.tmp"
      mv "$dest.tmp" "$dest"
      echo "installed $dest" ;;
  esac
  echo "$dest" >> "$installed"
done

echo "$manifest" >> "$installed"

# Files an earlier install put in place that this one no longer has.
if [ -f "$manifest" ]; then
  { grep -vxF -f "$installed" "$manifest" || true; } | while read -r old; do
    if [ -f "$old" ]; then
      rm -f "$old"
      echo "removed $old (no longer installed)"
    fi
  done
fi

mkdir -p "$(dirname "$manifest")"
mv "$installed" "$manifest"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "note: $prefix/bin is not on PATH; velmor, velmor-render and velmor-hostinfo are there" ;;
esac
