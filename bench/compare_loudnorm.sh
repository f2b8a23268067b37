#!/bin/sh
# The whole "master to a target with a -1 dBTP ceiling" job, side by side:
# velmor-render --target-lufs T --ceiling -1 (search, maximiser or plain gain, ceiling
# stage, report) against ffmpeg's loudnorm filter in its two-pass form (measure, then
# normalise with the measured values). Per file and target: CPU seconds (user+sys of
# the whole process) per second of audio, the median of $RUNS runs with the two tools
# interleaved (the machine is shared); where each output lands (integrated loudness by
# libebur128 through velmor-render --enable off); its true peak by ffmpeg's meter
# (ebur128=peak=true, full precision from its metadata) and by an ideal reconstruction
# (sox's very-high-quality resampler at 8x, 6 dB of headroom first since sox clips at
# full scale inside it). Then the ceiling torture table (ceiling_torture.sh), so one
# run gives every table.
#
# Inputs: the built-in demo (12 s) and bench/make_music_wav.py's music-like material
# ($SECONDS_OF_AUDIO s, 12 dB down); with --released first, also released music from
# Debian's game-music packages (installed with apt when missing, used for measurement
# only): two Ogg Vorbis tracks at 44.1 kHz, one of them and an MP3 track as 48 kHz WAV;
# or the files given after the renderer's path.
#
# Usage: bench/compare_loudnorm.sh [--released] path/to/velmor-render [input ...]
# Environment: RUNS (3), TARGETS ("-14 -23"), SECONDS_OF_AUDIO (60), TORTURE (1),
# VELMOR_OPTIONS (the output's options for velmor-render, "--bits 32"; "" for its default
# 24-bit WAV, "--rate 44100" to convert).
set -eu

# Two passes of loudnorm: the first measures, the second applies. Run as its own
# process so /usr/bin/time counts both ffmpeg runs.
if [ "${1:-}" = --loudnorm-two-pass ]; then
    target=$4
    pass1=$(mktemp)
    trap 'rm -f "$pass1"' EXIT
    ffmpeg -hide_banner -nostats -i "$2" -af "loudnorm=I=$target:TP=-1:print_format=json" -f null - 2>"$pass1"
    args=$(/usr/bin/python3 -c '
import json, sys
text = open(sys.argv[1]).read()
m = json.loads(text[text.rindex("{"):text.rindex("}") + 1])
print("measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s" % (
    m["input_i"], m["input_tp"], m["input_lra"], m["input_thresh"], m["target_offset"]))' "$pass1")
    ffmpeg -hide_banner -nostats -y -i "$2" -af "loudnorm=I=$target:TP=-1:$args:linear=true:print_format=json" \
        -ar 48000 -c:a pcm_f32le "$3" 2>"$pass1"
    # Whether it could stay linear or fell back to its dynamic mode.
    sed -n 's/.*"normalization_type" : "\(.*\)".*/\1/p' "$pass1" >"$3.type"
    exit 0
fi

released=0
if [ "${1:-}" = --released ]; then released=1; shift; fi
RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-60}
RUNS=${RUNS:-3}
TARGETS=${TARGETS:-"-14 -23"}
VELMOR_OPTIONS=${VELMOR_OPTIONS-"--bits 32"}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
install_missing "$released"

if [ "$#" -eq 0 ]; then
    unmastered_inputs "$released"
    eval "set -- $inputs"
fi

# "integrated seconds" by libebur128 of a written file.
loudness() {
    "$RENDER" "$1" --enable off --json -q -o "$work/measure.wav" | /usr/bin/python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["before"]["integratedLufs"], r["seconds"])'
}

printf '| input | rate Hz | audio s | target LUFS | tool | way | CPU-s per audio-s | velmor / loudnorm | integrated LUFS | distance LU | ffmpeg dBTP | sox 8x dBTP |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for input in "$@"; do
    name=$(basename "$input")
    rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$input")
    for target in $TARGETS; do
        : >"$work/v.times"; : >"$work/f.times"
        i=0
        while [ "$i" -lt "$RUNS" ]; do
            # shellcheck disable=SC2086 # the options are words
            cpu_of "$RENDER" "$input" --target-lufs "$target" --ceiling -1 $VELMOR_OPTIONS -q --json -o "$work/velmor.wav" >>"$work/v.times"
            cp "$work/stdout" "$work/velmor.json"
            cpu_of sh "$0" --loudnorm-two-pass "$input" "$work/ffmpeg.wav" "$target" >>"$work/f.times"
            i=$((i + 1))
        done
        v=$(median <"$work/v.times"); f=$(median <"$work/f.times")
        way=$(/usr/bin/python3 -c '
import json, sys
t = json.load(open(sys.argv[1]))["target"]
print({"down": "turned down"}.get(t["way"], "maximised" if t["maximised"] else "raised by gain"))' "$work/velmor.json")

        for tool in velmor ffmpeg; do
            if [ "$tool" = velmor ]; then cpu=$v; label="velmor-render"; w=$way
            else cpu=$f; label="loudnorm, two passes"; w=$(cat "$work/ffmpeg.wav.type"); fi
            read -r lufs secs <<EOM
$(loudness "$work/$tool.wav")
EOM
            ff=$(ffmpeg_tp "$work/$tool.wav")
            sx=$(sox_tp "$work/$tool.wav")
            awk -v name="$name" -v rate="$rate" -v target="$target" -v label="$label" -v way="$w" -v cpu="$cpu" \
                -v v="$v" -v f="$f" -v lufs="$lufs" -v secs="$secs" -v ff="$ff" -v sx="$sx" -v tool="$tool" 'BEGIN {
                ratio = (tool == "velmor" ? sprintf("%.2f", v / f) : "")
                printf "| %s | %d | %.1f | %d | %s | %s | %.4f | %s | %.2f | %+.2f | %.2f | %.2f |\n", name, rate, secs,
                       target, label, way, cpu / secs, ratio, lufs, lufs - target, ff, sx }'
        done
    done
done

if [ "${TORTURE:-1}" = 1 ]; then
    echo
    sh "$here/ceiling_torture.sh" "$RENDER"
fi
