#!/bin/sh
# An album mastered as one: velmor-render --album --target-lufs T --ceiling -1 over 8 released
# tracks, against the same tracks rendered one by one, each to the same target on its own, and
# against ffmpeg's loudnorm two-pass on each track (compare_loudnorm.sh's form). CPU seconds
# (user + system) of one run of each, summed over the tracks for the one-by-one ways; the
# ratios come from this one run. Then the album as the judges read it: its outputs joined end
# to end measured by ffmpeg's ebur128 meter (full precision from its metadata), every track's
# true peak by ffmpeg's meter and by sox's 8x reconstruction, and each track's loudness before
# and after (a plain gain keeps the differences between tracks).
#
# Tracks: the 8 longest of Debian's drascula-music (Ogg Vorbis, 44.1 kHz stereo, 20.5 min in
# all; installed with apt when missing, used for measurement only), or the files given.
#
# Then, with SWEEP=1 (the default), album targets from -70 to 0 LUFS over three shorter tracks of
# the same package (track5, track3, track15: 298 s), judged the same way, with the largest change
# in the loudness differences between tracks.
#
# Usage: bench/album_bench.sh path/to/velmor-render [track ...]
# Environment: TARGETS ("-14 -23"), SWEEP (1).
set -eu
RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
TARGETS=${TARGETS:-"-14 -23"}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

if [ "$#" -eq 0 ]; then
    dir=$RELEASED_OGG
    if [ ! -f "$dir/track2.ogg" ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq drascula-music >/dev/null
    fi
    set -- $(for f in "$dir"/*.ogg; do printf '%s %s\n' "$(soxi -D "$f")" "$f"; done | sort -rn | head -8 | awk '{ print $2 }')
fi

sum() { awk '{ s += $1 } END { printf "%.3f", s }'; }
# ffmpeg's integrated loudness of the files joined end to end, to two decimals.
ffmpeg_joined() {
    : >"$work/list"
    for f in "$@"; do printf "file '%s'\n" "$f" >>"$work/list"; done
    ffmpeg -hide_banner -nostats -f concat -safe 0 -i "$work/list" \
        -af "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=-" -f null - 2>/dev/null |
        awk -F= '/r128.I=/{ v = $2 } END { printf "%.2f", v }'
}
# The album's outputs in folder $1, one for each track named after it, as the judges read
# them: sets joined (ffmpeg's loudness of them end to end), ff and sx (the highest true peak
# by ffmpeg's meter and by sox's 8x reconstruction).
judge_outputs() {
    folder=$1
    shift
    outputs=""; ff=-100; sx=-100
    for f in "$@"; do
        o="$folder/$(basename "${f%.*}")-velmor.wav"
        outputs="$outputs $o"
        ff=$(awk -v a="$ff" -v b="$(ffmpeg_tp "$o")" 'BEGIN { print (b > a ? b : a) }')
        sx=$(awk -v a="$sx" -v b="$(sox_tp "$o")" 'BEGIN { print (b > a ? b : a) }')
    done
    # shellcheck disable=SC2086
    joined=$(ffmpeg_joined $outputs)
}
own_lufs() { "$RENDER" "$1" --enable off --json -q -o "$work/measure.wav" | /usr/bin/python3 -c '
import json, sys
print("%.2f" % json.load(sys.stdin)["before"]["integratedLufs"])'; }

seconds=0
for t in "$@"; do seconds=$(awk -v a="$seconds" -v b="$(soxi -D "$t")" 'BEGIN { printf "%.1f", a + b }'); done
echo "tracks: $# ($seconds s): $*"
echo
printf '| target LUFS | way | album CPU-s | one by one CPU-s | album / one by one | loudnorm two-pass CPU-s | album / loudnorm | joined by ffmpeg LUFS | distance LU | highest ffmpeg dBTP | highest sox 8x dBTP |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
for target in $TARGETS; do
    rm -rf "$work/album" "$work/one" "$work/ln"; mkdir "$work/album" "$work/one" "$work/ln"
    album=$(cpu_of "$RENDER" "$@" --album --target-lufs "$target" --ceiling -1 --bits 32 -q --json -O "$work/album")
    cp "$work/stdout" "$work/album.json"
    one=$(for t in "$@"; do cpu_of "$RENDER" "$t" --target-lufs "$target" --ceiling -1 --bits 32 -q -o "$work/one/$(basename "$t").wav"; done | sum)
    ln=$(for t in "$@"; do cpu_of sh "$here/compare_loudnorm.sh" --loudnorm-two-pass "$t" "$work/ln/$(basename "$t").wav" "$target"; done | sum)
    way=$(/usr/bin/python3 -c '
import json, sys
a = json.load(open(sys.argv[1]))["album"]
print({"down": "turned down"}.get(a["way"], "maximised" if a["maximised"] else "raised by gain"))' "$work/album.json")
    judge_outputs "$work/album" "$@"
    awk -v t="$target" -v w="$way" -v a="$album" -v o="$one" -v l="$ln" -v j="$joined" -v ff="$ff" -v sx="$sx" 'BEGIN {
        printf "| %d | %s | %.1f | %.1f | %.2f | %.1f | %.2f | %.2f | %+.2f | %.2f | %.2f |\n", t, w, a, o, a / o, l, a / l, j, j - t, ff, sx }'
    # Per track: loudness before and after, by libebur128.
    for t in "$@"; do
        o="$work/album/$(basename "${t%.*}")-velmor.wav"
        printf '%s %s %s\n' "$(basename "$t")" "$(own_lufs "$t")" "$(own_lufs "$o")" >>"$work/tracks.$target"
    done
done
for target in $TARGETS; do
    echo
    echo "target $target: track, before LUFS, after LUFS, change LU"
    awk '{ printf "  %s %s %s %+.2f\n", $1, $2, $3, $3 - $2 }' "$work/tracks.$target"
done

[ "${SWEEP:-1}" = 1 ] || exit 0
d=/usr/share/scummvm/drascula/audio
set -- "$d/track5.ogg" "$d/track3.ogg" "$d/track15.ogg"
echo
printf '| target LUFS | way | album line LUFS | joined by ffmpeg LUFS | distance LU | highest ffmpeg dBTP | highest sox 8x dBTP | largest change of a difference between tracks, LU |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for t in -70 -50 -30 -23 -18 -16.8 -16 -14 -11 -9 -7 -5 -4.65 0; do
    rm -rf "$work/sweep"; mkdir "$work/sweep"
    if ! "$RENDER" "$@" --album --target-lufs "$t" --ceiling -1 --bits 32 -q --json -O "$work/sweep" >"$work/r.json" 2>"$work/err"; then
        printf '| %s | refused: %s | | | | | | |\n' "$t" "$(head -1 "$work/err" | sed 's/^velmor-render: //')"
        continue
    fi
    judge_outputs "$work/sweep" "$@"
    /usr/bin/python3 - "$t" "$joined" "$ff" "$sx" "$work/r.json" <<'EOP'
import json, sys
t, j, ff, sx, path = sys.argv[1:]
r = json.load(open(path))
a = r["album"]
way = {"down": "turned down"}.get(a["way"], "maximised" if a["maximised"] else "raised by gain")
if a["maximised"] and a["gainDb"]:
    way = "Level 1 and gain into the ceiling"
# Tracks under the meter's absolute gate (-70 LUFS) have no loudness to compare.
changes = [x["afterIntegratedLufs"] - x["beforeIntegratedLufs"] for x in r["summary"] if x["afterIntegratedLufs"] is not None]
print("| %s | %s | %.2f | %s | %+.2f | %.2f | %.2f | %s |" % (t, way, a["afterIntegratedLufs"], j, float(j) - float(t), float(ff), float(sx),
      "%.2f" % (max(changes) - min(changes)) if len(changes) > 1 else "n/a"))
EOP
done
