#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks it the way a user meets it: lintian finds
# no error; it holds only installed files, none pointing into the build; unpacked into a scratch
# root, an LV2 host finds the plug-in, the programs run (the renderer's demo equals the build's
# to the bit) and the manual pages format without warnings; dpkg installs and removes it in a
# scratch root leaving nothing behind. Then tools/install.sh and tools/uninstall.sh for a
# scratch user: everything lands where hosts look, and only it is removed.
# Usage: tools/check_package.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
repo="$PWD"

fail() { echo "check_package: $*" >&2; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/velmor_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
cmake --build "$build" --target package
[ -f "$deb" ] || fail "the package target did not make $deb"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" || fail "lintian reports errors"

echo "-- contents"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{print $6}' > "$scratch/paths"
cat "$scratch/paths"
allowed=(./usr/bin/ ./usr/lib/vst3/ ./usr/lib/lv2/ ./usr/share/applications/ ./usr/share/icons/hicolor/
         ./usr/share/man/man1/ ./usr/share/doc/velmor/ ./usr/share/bash-completion/completions/)
while read -r path; do
  ok=no
  for a in "${allowed[@]}"; do
    # a place of its own, or a parent folder of one
    case "$path" in "$a"* ) ok=yes ;; esac
    case "$a" in "$path"* ) ok=yes ;; esac
  done
  [ "$ok" = yes ] || fail "unexpected file in the package: $path"
done < "$scratch/paths"
for expected in ./usr/bin/velmor ./usr/bin/velmor-render ./usr/bin/velmor-hostinfo \
    ./usr/lib/vst3/Velmor.vst3/Contents/x86_64-linux/Velmor.so \
    ./usr/lib/lv2/Velmor.lv2/libVelmor.so ./usr/lib/lv2/Velmor.lv2/manifest.ttl \
    ./usr/share/applications/velmor.desktop ./usr/share/icons/hicolor/256x256/apps/velmor.png \
    ./usr/share/man/man1/velmor-render.1.gz ./usr/share/man/man1/velmor-hostinfo.1.gz \
    ./usr/share/bash-completion/completions/velmor-render ./usr/share/doc/velmor/copyright; do
  grep -qxF "$expected" "$scratch/paths" || fail "missing from the package: $expected"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

echo "-- nothing points into the build or source tree"
while IFS= read -r -d '' elf; do
  if readelf -d "$elf" | grep -E 'RPATH|RUNPATH'; then fail "$elf carries a run path"; fi
done < <(find "$root" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)
if grep -rlaF "$repo" "$root"; then fail "files above name $repo"; fi
if grep -rlaF "$build" "$root"; then fail "files above name $build"; fi

echo "-- an LV2 host finds the plug-in"
LV2_PATH="$root/usr/lib/lv2" lv2ls -n | tee "$scratch/lv2ls"
grep -qx "Velmor" "$scratch/lv2ls" || fail "lv2ls does not list Velmor"

echo "-- the installed programs run"
"$root/usr/bin/velmor-render" -q -o "$scratch/demo.wav" | tee "$scratch/report"
grep -q "integrated (LUFS)" "$scratch/report" || fail "no loudness report from the installed velmor-render"
"$build/apps/render/velmor-render" -q -o "$scratch/demo-build.wav" > /dev/null
cmp "$scratch/demo.wav" "$scratch/demo-build.wav" || fail "the installed renderer's demo differs from the build's"
# Without an argument it looks at the bundle installed beside it.
xvfb-run -a "$root/usr/bin/velmor-hostinfo" > "$scratch/hostinfo"
grep -qxF "Bundle:  $root/usr/lib/vst3/Velmor.vst3" "$scratch/hostinfo" \
    || { cat "$scratch/hostinfo"; fail "velmor-hostinfo did not load the installed bundle"; }
grep -q "^Plug-in: Velmor" "$scratch/hostinfo" || fail "velmor-hostinfo did not create the plug-in"

echo "-- the manual pages format without warnings"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  echo "$(basename "$page"): clean"
done

echo "-- dpkg installs and removes it without a trace"
droot="$scratch/dpkg-root"
admin="$droot/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
listing() { (cd "$droot" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
listing > "$scratch/before"
# An empty scratch database knows none of the dependencies; they are checked by lintian and apt.
dpkg --root="$droot" --log=/dev/null --force-depends --force-not-root --force-script-chrootless -i "$deb" \
    > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
[ -x "$droot/usr/bin/velmor-render" ] || fail "dpkg -i did not install velmor-render"
dpkg --root="$droot" --log=/dev/null --force-not-root --force-script-chrootless -r velmor \
    > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -r failed"; }
if ! diff "$scratch/before" <(listing); then
  fail "dpkg -r left the files above behind"
fi

echo "-- tools/install.sh and tools/uninstall.sh for a user"
home="$scratch/home"
mkdir -p "$home/.vst3/Other.vst3" "$home/.local/share/applications" "$home/.local/bin"
echo keep > "$home/.vst3/Other.vst3/keep"
echo keep > "$home/.local/share/applications/other.desktop"
echo keep > "$home/.local/bin/other"
(cd "$home" && find . -type f | sort) > "$scratch/home-before"
HOME="$home" BUILD_DIR="$build" bash tools/install.sh > /dev/null
for f in .vst3/Velmor.vst3/Contents/x86_64-linux/Velmor.so .lv2/Velmor.lv2/manifest.ttl .local/bin/velmor \
    .local/bin/velmor-render .local/share/man/man1/velmor-render.1.gz .local/share/applications/velmor.desktop; do
  [ -f "$home/$f" ] || fail "install.sh did not install ~/$f"
done
HOME="$home" BUILD_DIR="$build" bash tools/install.sh > /dev/null   # again, over itself
HOME="$home" bash tools/uninstall.sh > /dev/null
# Its files are gone, and so are the bundles; the user's own files stay. Folders install.sh had to
# make may stay, empty.
if ! diff "$scratch/home-before" <(cd "$home" && find . -type f | sort) \
    || [ -e "$home/.vst3/Velmor.vst3" ] || [ -e "$home/.lv2/Velmor.lv2" ]; then
  fail "uninstall.sh did not remove exactly what install.sh installed"
fi

echo "-- package checks passed: $deb"
