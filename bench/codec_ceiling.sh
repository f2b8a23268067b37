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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The released tracks come from Debian's game-music packages, installed when missing.
if [ "$released" = 1 ] && { ! [ -f /usr/share/scummvm/drascula/audio/track2.ogg ] ||
                             ! [ -f /usr/share/games/asc/music/time_to_strike.mp3 ]; }; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq drascula-music asc-music >/dev/null
fi

if [ "$#" -eq 0 ]; then
    (cd "$work" && "$RENDER" --enable off --bits 32 -q -o demo.wav >/dev/null)
    /usr/bin/python3 "$here/make_music_wav.py" "$work/loud-music.wav" "$SECONDS_OF_AUDIO"
    set -- "$work/demo.wav" "$work/loud-music.wav"
    if [ "$released" = 1 ]; then
        sox /usr/share/scummvm/drascula/audio/track2.ogg -b 24 "$work/track2-48k.wav" rate -v 48000 2>/dev/null
        ffmpeg -hide_banner -loglevel error -i /usr/share/games/asc/music/time_to_strike.mp3 -ar 48000 -c:a pcm_s24le \
            "$work/time_to_strike-48k.wav"
        set -- "$@" "$work/track2-48k.wav" "$work/time_to_strike-48k.wav"
    fi
fi

# "integrated true-peak" of a file by ffmpeg's ebur128 meter, from its metadata.
ffmpeg_meter() {
    ffmpeg -hide_banner -nostats -i "$1" -filter_complex "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-" \
        -f null - 2>/dev/null | awk -F= '
        /lavfi.r128.I=/ { i = $2 }
        /lavfi.r128.true_peaks_ch/ { if ($2 > m) m = $2 }
        END { printf "%.2f %.2f\n", i, 20 * log(m) / log(10) }'
}
frames() { ffmpeg -v error -i "$1" -f f32le -ac 1 - | wc -c | awk '{ print $1 / 4 }'; }
# The decoded file's true peak by an ideal reconstruction: ffmpeg decodes, sox's very-high-quality
# resampler goes to 8x the rate (6 dB of headroom first, since sox clips inside it).
sox_tp() {
    ffmpeg -v error -y -i "$1" -c:a pcm_f32le "$work/decoded.wav"
    r=$(soxi -r "$work/decoded.wav" 2>/dev/null)
    sox "$work/decoded.wav" -t wav -e float -b 32 - vol 0.5 rate -v $((r * 8)) 2>/dev/null |
        sox -t wav - -n stats 2>&1 | awk '/Pk lev dB/{ printf "%.2f", $4 + 6.0206 }'
}

printf '| input | output | target LUFS | ceiling dBTP | ffmpeg LUFS | ffmpeg dBTP | over the ceiling dB | sox 8x dBTP | encoder moved dB | stage ended dBTP | renders | samples in = decoded |\n'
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
        sox=$(sox_tp "$out")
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
