#!/bin/sh
# A 320 kbit/s MP3 delivery at a loudness target under a -1 dBTP ceiling, side by side:
# velmor-render --target-lufs T --ceiling -1 -o out.mp3 (search, maximiser or plain gain,
# ceiling stage, LAME through libsndfile, the decoded file checked and rendered again where
# the codec pushed past the ceiling or moved the loudness) against ffmpeg's loudnorm in its
# two-pass form (compare_loudnorm.sh's) followed by ffmpeg's libmp3lame encode of its output
# at 320 kbit/s. CPU seconds (user+sys of every process) per second of audio, the median of
# $RUNS runs with the two interleaved; each delivered MP3 judged by ffmpeg: integrated
# loudness and true peak (ebur128=peak=true, from its metadata).
#
# Inputs: the built-in demo, bench/make_music_wav.py's material 12 dB down, and with
# --released the released tracks compare_loudnorm.sh uses; or the files given.
#
# Usage: bench/compare_mp3_delivery.sh [--released] path/to/velmor-render [input ...]
# Environment: RUNS (3), TARGET (-14), SECONDS_OF_AUDIO (60).
set -eu
released=0
if [ "${1:-}" = --released ]; then released=1; shift; fi
RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
RUNS=${RUNS:-3}
TARGET=${TARGET:--14}
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-60}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
install_missing "$released"

if [ "$#" -eq 0 ]; then
    unmastered_inputs "$released"
    eval "set -- $inputs"
fi

printf '| input | rate Hz | audio s | velmor CPU-s per audio-s | loudnorm x2 + libmp3lame CPU-s per audio-s | velmor / baseline | velmor renders | velmor LUFS | velmor dBTP | baseline LUFS | baseline dBTP |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
for input in "$@"; do
    name=$(basename "$input")
    rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$input")
    secs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$input")
    : >"$work/v.times"; : >"$work/f.times"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        cpu_of "$RENDER" "$input" --target-lufs "$TARGET" --ceiling -1 -q --json -o "$work/velmor.mp3" >>"$work/v.times"
        cp "$work/stdout" "$work/velmor.json"
        # The baseline as one process tree, so /usr/bin/time counts every ffmpeg run.
        cpu_of sh -c "sh '$here/compare_loudnorm.sh' --loudnorm-two-pass '$input' '$work/ffmpeg.wav' '$TARGET' &&
            ffmpeg -hide_banner -loglevel error -y -i '$work/ffmpeg.wav' -c:a libmp3lame -b:a 320k '$work/ffmpeg.mp3'" >>"$work/f.times"
        i=$((i + 1))
    done
    v=$(median <"$work/v.times"); f=$(median <"$work/f.times")
    renders=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["codec"]["renders"])' "$work/velmor.json")
    read -r vl vt <<EOM
$(ffmpeg_meter "$work/velmor.mp3")
EOM
    read -r fl ft <<EOM
$(ffmpeg_meter "$work/ffmpeg.mp3")
EOM
    awk -v n="$name" -v r="$rate" -v s="$secs" -v v="$v" -v f="$f" -v k="$renders" -v vl="$vl" -v vt="$vt" -v fl="$fl" -v ft="$ft" 'BEGIN {
        printf "| %s | %d | %.1f | %.4f | %.4f | %.2f | %d | %.2f | %.2f | %.2f | %.2f |\n", n, r, s, v / s, f / s, v / f, k, vl, vt, fl, ft }'
done
