#!/bin/sh
# The whole "master to -14 LUFS with a -1 dBTP ceiling" job, side by side:
# velmor-render --target-lufs -14 --ceiling -1 (search, maximiser, ceiling stage,
# report) against ffmpeg's loudnorm filter in its two-pass form (measure, then
# normalise with the measured values). CPU seconds (user+sys, best of $RUNS) per
# second of audio, and where each output lands, measured on the written files
# with the same meter (libebur128, through velmor-render --enable off).
#
# Inputs: the built-in demo (12 s) and bench/make_music_wav.py's music-like
# material ($SECONDS_OF_AUDIO s, 12 dB down), or the files given after the renderer's path.
# Installs ffmpeg (and python3-numpy for the material) with apt when missing.
#
# Usage: bench/compare_loudnorm.sh path/to/velmor-render [input.wav ...]
set -eu

# Two passes of loudnorm: the first measures, the second applies. Run as its own
# process so /usr/bin/time counts both ffmpeg runs.
if [ "${1:-}" = --loudnorm-two-pass ]; then
    pass1=$(mktemp)
    trap 'rm -f "$pass1"' EXIT
    ffmpeg -hide_banner -nostats -i "$2" -af loudnorm=I=-14:TP=-1:print_format=json -f null - 2>"$pass1"
    args=$(/usr/bin/python3 -c '
import json, sys
text = open(sys.argv[1]).read()
m = json.loads(text[text.rindex("{"):text.rindex("}") + 1])
print("measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s" % (
    m["input_i"], m["input_tp"], m["input_lra"], m["input_thresh"], m["target_offset"]))' "$pass1")
    ffmpeg -hide_banner -nostats -y -i "$2" -af "loudnorm=I=-14:TP=-1:$args:linear=true" -ar 48000 -c:a pcm_f32le "$3" 2>/dev/null
    exit 0
fi

RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-60}
RUNS=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need=""
command -v ffmpeg >/dev/null 2>&1 || need="$need ffmpeg"
/usr/bin/python3 -c "import numpy" 2>/dev/null || need="$need python3-numpy"
if [ -n "$need" ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
fi

if [ "$#" -eq 0 ]; then
    (cd "$work" && "$RENDER" --enable off --bits 32 -q -o demo.wav >/dev/null)
    # The material comes near full scale; 12 dB down it is an unmastered mix a
    # maximiser can bring up to -14 LUFS (Level 0 leaves it at about -24).
    /usr/bin/python3 "$here/make_music_wav.py" "$work/hot.wav" "$SECONDS_OF_AUDIO"
    ffmpeg -hide_banner -loglevel error -i "$work/hot.wav" -af volume=-12dB -c:a pcm_f32le "$work/music.wav"
    set -- "$work/demo.wav" "$work/music.wav"
fi

# Smallest user+system CPU time of $RUNS runs of the given command.
cpu_seconds() {
    best=""
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}

# "integrated truePeak seconds" of a file, by libebur128.
measure() {
    "$RENDER" "$1" --enable off --json -q -o "$work/measure.wav" | /usr/bin/python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["before"]["integratedLufs"], r["before"]["truePeakDbtp"], r["seconds"])'
}

printf '| input | audio s | tool | CPU s | CPU-s per audio-s | integrated LUFS | distance to -14 LU | true peak dBTP | over -1 dBTP |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for input in "$@"; do
    name=$(basename "$input")
    v=$(cpu_seconds "$RENDER" "$input" --target-lufs -14 --ceiling -1 --bits 32 -q -o "$work/velmor.wav")
    f=$(cpu_seconds sh "$0" --loudnorm-two-pass "$input" "$work/ffmpeg.wav")

    for tool in velmor ffmpeg; do
        if [ "$tool" = velmor ]; then cpu=$v; label="velmor-render --target-lufs -14 --ceiling -1"
        else cpu=$f; label="ffmpeg loudnorm I=-14:TP=-1, two passes"; fi
        read -r lufs tp secs <<EOM
$(measure "$work/$tool.wav")
EOM
        awk -v name="$name" -v label="$label" -v cpu="$cpu" -v lufs="$lufs" -v tp="$tp" -v secs="$secs" 'BEGIN {
            over = tp + 1.0
            printf "| %s | %.1f | %s | %.2f | %.4f | %.2f | %+.2f | %.2f | %s |\n", name, secs, label, cpu, cpu / secs,
                   lufs, lufs + 14.0, tp, (over > 0 ? sprintf("%+.2f", over) : "no") }'
    done
done
