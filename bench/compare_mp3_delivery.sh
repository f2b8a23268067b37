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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The released tracks come from Debian's game-music packages, installed when missing.
if [ "$released" = 1 ] && { ! [ -f /usr/share/scummvm/drascula/audio/track2.ogg ] ||
                             ! [ -f /usr/share/games/asc/music/time_to_strike.mp3 ]; }; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq drascula-music asc-music >/dev/null
fi

if [ "$#" -eq 0 ]; then
    (cd "$work" && "$RENDER" --enable off --bits 32 -q -o demo.wav >/dev/null)
    /usr/bin/python3 "$here/make_music_wav.py" "$work/hot.wav" "$SECONDS_OF_AUDIO"
    ffmpeg -hide_banner -loglevel error -i "$work/hot.wav" -af volume=-12dB -c:a pcm_f32le "$work/music.wav"
    set -- "$work/demo.wav" "$work/music.wav"
    if [ "$released" = 1 ]; then
        ogg=/usr/share/scummvm/drascula/audio
        sox "$ogg/track2.ogg" -b 24 "$work/track2-48k.wav" rate -v 48000 2>/dev/null
        ffmpeg -hide_banner -loglevel error -i /usr/share/games/asc/music/time_to_strike.mp3 -ar 48000 -c:a pcm_s24le \
            "$work/time_to_strike-48k.wav"
        set -- "$@" "$ogg/track2.ogg" "$ogg/track30.ogg" "$work/track2-48k.wav" "$work/time_to_strike-48k.wav"
    fi
fi

cpu_of() {
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ffmpeg_meter() {
    ffmpeg -hide_banner -nostats -i "$1" -filter_complex "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-" \
        -f null - 2>/dev/null | awk -F= '
        /lavfi.r128.I=/ { i = $2 }
        /lavfi.r128.true_peaks_ch/ { if ($2 > m) m = $2 }
        END { printf "%.2f %.2f\n", i, 20 * log(m) / log(10) }'
}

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
