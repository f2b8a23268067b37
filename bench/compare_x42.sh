#!/bin/sh
# CPU cost of Debian's x42-dpl limiter (true-peak mode, +18 dB, -0.1 dB) per
# second of stereo 48 kHz music, net of a pass-through run of the same host.
# Optionally the same for velmor-render (Turbo+Safe, Level 1, net of Enable off)
# when its path is given as the first argument.
#
# Needs: x42-plugins, lv2file, /usr/bin/time, /usr/bin/python3 with numpy.
# Usage: bench/compare_x42.sh [path/to/velmor-render]
set -eu

SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-120}
RUNS=${RUNS:-3}
RENDER=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_music_wav.py" "$work/in.wav" "$SECONDS_OF_AUDIO"

# Smallest user+system CPU time of $RUNS runs of the given command.
cpu_seconds() {
    best=""
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}

dpl=$(cpu_seconds lv2file -i "$work/in.wav" -o "$work/dpl.wav" -p gain:18 -p threshold:-0.1 -p truepeak:1 \
    'http://gareus.org/oss/lv2/dpl#stereo')
pass=$(cpu_seconds lv2file -i "$work/in.wav" -o "$work/pass.wav" 'http://gareus.org/oss/lv2/stereoroute')

report() { # name, total, baseline
    awk -v name="$1" -v total="$2" -v base="$3" -v secs="$SECONDS_OF_AUDIO" 'BEGIN {
        net = total - base
        printf "%-34s %8.3f s  - %8.3f s  = %8.3f s   %.5f CPU-s per audio-s   realtime x%.0f\n",
               name, total, base, net, net / secs, (net > 0 ? secs / net : 0) }'
}

echo "stereo 48 kHz music, $SECONDS_OF_AUDIO s; best of $RUNS runs (user+sys)"
report "x42-dpl true-peak (net of pass)" "$dpl" "$pass"

if [ -n "$RENDER" ]; then
    ts=$(cpu_seconds "$RENDER" "$work/in.wav" -o "$work/v.wav" --level 1 --turbo on --safe on --bits 32 -q)
    off=$(cpu_seconds "$RENDER" "$work/in.wav" -o "$work/o.wav" --level 1 --enable off --bits 32 -q)
    report "Velmor Turbo+Safe L1 (net of off)" "$ts" "$off"
fi
