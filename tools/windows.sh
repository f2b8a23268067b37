#!/usr/bin/env bash
# Cross-builds Velmor for 64-bit Windows with MinGW-w64 and puts the artefacts in build-windows/:
#   Velmor.vst3/Contents/x86_64-win/Velmor.vst3   the VST3 bundle
#   Velmor.exe                                     the standalone application
#   velmor-hostinfo.exe                            what a VST3 host sees of the bundle
#   Velmor-<version>-setup.exe                     the installer (NSIS)
# Installs what it needs first (tools/windows/setup.sh). libpng and libjpeg are built for
# MinGW from Debian's sources once and kept under ~/.cache/velmor (VELMOR_CACHE).
# Also builds the test programs tools/windows/check.sh runs under Wine: velmor_bundle_render.exe
# (a VST3 host that renders files), velmor_update_probe.exe (the update request alone),
# velmor_platform_probe.exe (the language and script typeface layer), velmor_class_id_probe.exe
# (class IDs and the compatibility JSON in Windows' form) and velmor_file_version_probe.exe (what
# Properties > Details shows of a file); velmor_module_holder.exe keeps a module loaded as a host does.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash tools/windows/setup.sh

cache=${VELMOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmor}
prefix=$(bash tools/windows/mingw-libs.sh "$cache/mingw-libs")

jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

out=build-windows
cmake -S . -B "$out" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/MinGW-w64.cmake" \
    -DVELMOR_MINGW_PREFIX="$prefix" \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$out" -j "$jobs" --target Velmor_VST3 Velmor_Standalone velmor-hostinfo installer \
    velmor_bundle_render velmor_update_probe velmor_platform_probe velmor_class_id_probe velmor_file_version_probe \
    velmor_module_holder

# The artefacts at the top of the build folder, under the names users see.
artefacts="$out/Velmor_artefacts/Release"
rm -rf "$out/Velmor.vst3"
cp -r "$artefacts/VST3/Velmor.vst3" "$out/Velmor.vst3"
cp "$artefacts/Standalone/Velmor.exe" "$out/Velmor.exe"
cp "$out/apps/hostinfo/velmor-hostinfo.exe" "$out/velmor-hostinfo.exe"
cp "$out"/tests/windows/velmor_{bundle_render,update_probe,platform_probe,class_id_probe,file_version_probe,module_holder}.exe "$out/"

echo "== Windows artefacts in $out/ (built in $(( $(date +%s) - start )) s)"
(cd "$out" && find Velmor.vst3 -type f && ls -l Velmor.exe velmor-hostinfo.exe Velmor-*-setup.exe) | sed 's/^/  /'
