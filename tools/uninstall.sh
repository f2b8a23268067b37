#!/usr/bin/env bash
# Removes what install.sh put in place: ~/.vst3/Velmor.vst3 and ~/.lv2/Velmor.lv2.
# Safe to run again; a missing bundle is not an error.
set -euo pipefail

for bundle in "$HOME/.vst3/Velmor.vst3" "$HOME/.lv2/Velmor.lv2"; do
  if [ -e "$bundle" ] || [ -L "$bundle" ]; then
    rm -rf "$bundle"
    echo "removed $bundle"
  else
    echo "not installed: $bundle"
  fi
done
