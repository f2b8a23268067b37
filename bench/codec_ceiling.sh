#!/bin/sh
# The ceiling as the delivered lossy file holds it: velmor-render --target-lufs T --ceiling C
# into MP3 (128, 192, 320 kbit/s CBR), Ogg Vorbis (quality 3 to 8) and Opus (96 to 256 kbit/s),
# then ffmpeg decodes the delivered file: its ebur128 meter (peak=true, full precision from its
# metadata) reads the true peak and the integrated loudness, sox (8x, very high quality) the
# decoded true peak again, and its decoded length is compared
# with the input's. The report's own figures say how far the encoder moved the peak and where
# the ceiling stage ended.
#
# Inputs: the built-in demo (12 s, 48 kHz), bench/make_music_wav.py's music-like material at
# full scale (a loud master), and with --released, two released tracks from Debian's
# game-music packages (as compare_loudnorm.sh uses them, at 48 kHz); or the files given.
#
# Usage: bench/codec_ceiling.sh [--released] path/to/velmor-render [input ...]
# Environment: TARGET (-14), CEILING (-1), SECONDS_OF_AUDIO (20), SETTINGS (all).
set -eu
released=0
if [ "${1:-}" = --released ]; then released=1; shift; fi
RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
TARGET=${TARGET:--14}
CEILING=${CEILING:--1}
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-20}
SETTINGS=${SETTINGS:-"mp3:128 mp3:192 mp3:320 ogg:q3 ogg:q4 ogg:q5 ogg:q6 ogg:q7 ogg:q8 opus:96 opus:128 opus:160 opus:192 opus:256"}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
install_missing "$released"

if [ "$#" -eq 0 ]; then
    demo_wav
    music_wav loud-music.wav
    set -- "$work/demo.wav" "$work/loud-music.wav"
    if [ "$released" = 1 ]; then
        released_48k
        set -- "$@" "$work/track2-48k.wav" "$work/time_to_strike-48k.wav"
    fi
fi

frames() { ffmpeg -v error -i "$1" -f f32le -ac 1 - | wc -c | awk '{ print $1 / 4 }'; }
# The delivered file decoded by ffmpeg, its true peak by sox (lib.sh's sox_tp).
decoded_sox_tp() {
    ffmpeg -v error -y -i "$1" -c:a pcm_f32le "$work/decoded.wav"
    sox_tp "$work/decoded.wav" 2
}

printf '| input | output | target LUFS | ceiling dBTP | ffmpeg LUFS | ffmpeg dBTP | over the ceiling dB | sox 8x dBTP | decoded past the stage dB | stage ended dBTP | renders | samples in = decoded |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for input in "$@"; do
    name=$(basename "$input")
    in_frames=$(frames "$input")
    for setting in $SETTINGS; do
        ext=${setting%%:*}; value=${setting#*:}
        case "$value" in q*) opt="--quality ${value#q}"; label="$ext q${value#q}" ;; *) opt="--bitrate $value"; label="$ext $value kbit/s" ;; esac
        out="$work/out.$ext"
        # shellcheck disable=SC2086
        if ! "$RENDER" "$input" --target-lufs "$TARGET" --ceiling "$CEILING" $opt -q --json -o "$out" >"$work/report.json" \
            2>"$work/error"; then
            printf '| %s | %s | %s | %s | refused: %s |||||||\n' "$name" "$label" "$TARGET" "$CEILING" "$(cat "$work/error")"
            continue
        fi
        read -r lufs tp <<EOM
$(ffmpeg_meter "$out")
EOM
        decoded=$(frames "$out")
        sox=$(decoded_sox_tp "$out")
        /usr/bin/python3 - "$work/report.json" "$name" "$label" "$TARGET" "$CEILING" "$lufs" "$tp" "$in_frames" "$decoded" "$sox" <<'EOP'
import json, sys
r = json.load(open(sys.argv[1]))
name, label, target, ceiling, lufs, tp, fin, fdec, sox = sys.argv[2:]
c = r["codec"]
same = "yes" if fin == fdec else "no (%s, %s)" % (fin, fdec)
print("| %s | %s | %s | %s | %s | %s | %+.2f | %s | %+.2f | %.2f | %d | %s |" % (
    name, label, target, ceiling, lufs, tp, float(tp) - float(ceiling), sox, c["overshootDb"], c["stageCeilingDbtp"], c["renders"], same))
EOP
    done
done
