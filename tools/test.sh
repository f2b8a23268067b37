#!/usr/bin/env bash
# Builds everything and runs every test suite: the Release build under CTest (windowed tests
# under Xvfb), the differential check of inputs against ffmpeg, the real-host check in Ardour,
# then the sanitizer builds: the saved-state fuzzer
# and the audio-file layer's fuzzer under AddressSanitizer and UndefinedBehaviorSanitizer for
# a bounded time each (VELMOR_FUZZ_SECONDS, VELMOR_RENDER_FUZZ_SECONDS), and the update check's
# editor-lifetime test under AddressSanitizer and ThreadSanitizer, and a render batch on two
# threads under ThreadSanitizer. Last, the Windows build (MinGW-w64, tools/windows.sh) and its
# checks under Wine (tools/windows/check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fuzz_seconds=${VELMOR_FUZZ_SECONDS:-120}
render_fuzz_seconds=${VELMOR_RENDER_FUZZ_SECONDS:-60}

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=ON -DVELMOR_BUILD_BENCH=ON "${launcher[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j 1 --timeout 600

echo "== Every sample, or a refusal: velmor-render against ffmpeg's decode of joined, cut and damaged inputs"
timeout 300 python3 tests/render/differential_check.py build/apps/render/velmor-render

echo "== Real host: the VST3 and LV2 in Ardour, exports against velmor-render"
timeout 600 bash tools/hostcheck/ardour_check.sh

echo "== Debian package: lintian, a scratch install and removal, the per-user install"
timeout 900 bash tools/check_package.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: state and audio-file fuzzers, update-check lifetime"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMOR_SANITIZE="address;undefined" -DVELMOR_BUILD_FUZZ=ON -DVELMOR_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-asan -j "$jobs" --target state_fuzz audio_file_fuzz update_tests
mkdir -p build-asan/fuzz-corpus
cp tests/fuzz/corpus/* build-asan/fuzz-corpus/
ASAN_OPTIONS=detect_leaks=1 build-asan/tests/fuzz/state_fuzz -max_total_time="$fuzz_seconds" -timeout=10 -max_len=4096 \
    -print_final_stats=1 build-asan/fuzz-corpus
# No single allocation may follow a size a file claims: 64 MB is far above what a real read needs.
mkdir -p build-asan/audio-file-fuzz-corpus
cp tests/audiofile/fuzz/corpus/* build-asan/audio-file-fuzz-corpus/
ASAN_OPTIONS=detect_leaks=1 build-asan/tests/audiofile/fuzz/audio_file_fuzz -max_total_time="$render_fuzz_seconds" -timeout=10 \
    -max_len=8192 -malloc_limit_mb=64 -rss_limit_mb=1024 -print_final_stats=1 build-asan/audio-file-fuzz-corpus
LSAN_OPTIONS="suppressions=$PWD/tests/update/lsan.supp" xvfb-run -a -s "-screen 0 1024x768x24" \
    build-asan/tests/update/update_tests --gtest_filter='UpdateLifetime.*:UpdateCheckTest.*'

echo "== ThreadSanitizer: update-check lifetime, a render batch on two threads"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMOR_SANITIZE="thread" -DVELMOR_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-tsan -j "$jobs" --target update_tests velmor-render
TSAN_OPTIONS="halt_on_error=1" xvfb-run -a -s "-screen 0 1024x768x24" \
    build-tsan/tests/update/update_tests --gtest_filter='UpdateLifetime.*:UpdateCheckTest.*'
TSAN_OPTIONS="halt_on_error=1" bash tests/render/batch_threads.sh build-tsan/apps/render/velmor-render

echo "== Windows: cross-build with MinGW-w64, then the VST3, installer and standalone under Wine"
timeout 1800 bash tools/windows.sh
timeout 900 bash tools/windows/check.sh build-windows build

echo "== All tests passed"
