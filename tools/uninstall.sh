#!/usr/bin/env bash
# Removes what install.sh put in place: every file listed in ~/.local/share/velmor/installed-files
# (the list included), and Velmor's own folders once empty. Nothing else is touched.
# An install from before that list existed is removed by its two bundles. Safe to run again.
set -euo pipefail

prefix="$HOME/.local"
manifest="$prefix/share/velmor/installed-files"
bundles=("$HOME/.vst3/Velmor.vst3" "$HOME/.lv2/Velmor.lv2")

if [ ! -f "$manifest" ]; then
  for bundle in "${bundles[@]}"; do
    if [ -e "$bundle" ] || [ -L "$bundle" ]; then
      rm -rf "$bundle"
      echo "removed $bundle"
    else
      echo "not installed: $bundle"
    fi
  done
  exit 0
fi

while read -r file; do
  # Only what an install can have written: a damaged list must not reach elsewhere.
  case "$file" in
    "$HOME/.vst3/Velmor.vst3/"* | "$HOME/.lv2/Velmor.lv2/"* | "$prefix/"*) ;;
    *) echo "uninstall: skipping '$file', not a place install.sh writes to" >&2; continue ;;
  esac
  case "$file" in *"/../"*) echo "uninstall: skipping '$file'" >&2; continue ;; esac
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f "$file"
    echo "removed $file"
  fi
done < "$manifest"

# Folders of Velmor's own; shared ones (bin, man1, ...) stay.
for dir in "${bundles[@]}" "$(dirname "$manifest")" "$prefix/share/doc/velmor"; do
  [ -d "$dir" ] && find "$dir" -depth -type d -empty -delete
done
exit 0
