#!/usr/bin/env bash
# Builds the plug-in, installs it for the current user, shows what a host sees of it,
# maximises the built-in demo with a loudness report before and after, then renders it as a
# delivery: the streaming preset (-16 LUFS, true peak under -1 dBTP), 44.1 kHz, 16-bit, dithered.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j "$(nproc)" --target Velmor_VST3 Velmor_LV2 velmor-hostinfo velmor-render

BUILD_DIR="$PWD/build" bash tools/install.sh
echo
build/apps/hostinfo/velmor-hostinfo "$HOME/.vst3/Velmor.vst3"
echo
build/apps/render/velmor-render --drive-db 9 -o build/velmor-demo.wav "$@"
echo
build/apps/render/velmor-render -q --preset streaming --rate 44100 --bits 16 -o build/velmor-demo-streaming.wav
