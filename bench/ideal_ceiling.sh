#!/bin/sh
# Loud targets against every judge of the ceiling: two builds of velmor-render (before and after
# a change) master each track to each target with --ceiling -1 into a 32-bit float WAV, and the
# outputs are read by ffmpeg's meter (loudness, and true peak at full precision), sox's 8x
# reconstruction and an ideal band-limited one (bench/ideal_true_peak.py: 16x FFT resampling,
# passband flat up to Nyquist). Then the first ALBUM_TRACKS tracks as an album at ALBUM_TARGET.
# CPU is user+system of the whole process, the two builds run alternately RUNS times, the median
# of each; the ratio after/before comes from the same run.
#
# Usage: bench/ideal_ceiling.sh before/velmor-render after/velmor-render track ...
# Environment: TARGETS ("-9 -6 -5"; empty for the album only), RUNS (3), ALBUM_TARGET (-9), ALBUM_TRACKS (4; 0 for none).
set -eu
BEFORE=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
AFTER=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
TARGETS=${TARGETS-"-9 -6 -5"}  # set and empty: the album only
RUNS=${RUNS:-3}
ALBUM_TARGET=${ALBUM_TARGET:--9}
ALBUM_TRACKS=${ALBUM_TRACKS:-4}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
install_missing

ideal_tp() { /usr/bin/python3 "$here/ideal_true_peak.py" "$1" | awk '{ print $1 }'; }
# "LUFS dBTP" by ffmpeg's ebur128 meter, one decode (the true peak at full precision).
ffmpeg_both() {
    ffmpeg -hide_banner -nostats -i "$1" -filter_complex "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-" \
        -f null - 2>/dev/null | awk -F= '
        /lavfi.r128.I=/ { i = $2 }
        /lavfi.r128.true_peaks_ch/ { if ($2 > m) m = $2 }
        END { printf "%.2f %.3f\n", i, 20 * log(m) / log(10) }'
}
# "LUFS ffmpeg-dBTP sox-dBTP ideal-dBTP" of one output.
judge() {
    printf '%s %s %s' "$(ffmpeg_both "$1")" "$(sox_tp "$1")" "$(ideal_tp "$1")"
}
# CPU median of RUNS renders by each build, alternating; outputs left in $work/before.wav and
# $work/after.wav (or folders, for an album). Sets cpu_before and cpu_after.
alternate() {
    kind=$1
    shift
    : >"$work/cpu.before"; : >"$work/cpu.after"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        for build in before after; do
            if [ "$build" = before ]; then r=$BEFORE; else r=$AFTER; fi
            if [ "$kind" = album ]; then
                rm -rf "$work/$build"; mkdir -p "$work/$build"
                cpu_of "$r" "$@" -q -O "$work/$build" >>"$work/cpu.$build"
            else
                cpu_of "$r" "$@" -q -o "$work/$build.wav" >>"$work/cpu.$build"
            fi
        done
        i=$((i + 1))
    done
    cpu_before=$(median <"$work/cpu.before")
    cpu_after=$(median <"$work/cpu.after")
}
row() {  # name target cpu_before cpu_after before-file after-file
    read -r lb fb sb ib <<EOF
$(judge "$5")
EOF
    read -r la fa sa ia <<EOF
$(judge "$6")
EOF
    ratio=$(awk -v a="$4" -v b="$3" 'BEGIN { printf "%.3f", a / b }')
    echo "| $1 | $2 | $lb / $la | $fb / $fa | $sb / $sa | $ib / $ia | $3 / $4 | $ratio |"
}

echo "| track | target LUFS | LUFS before / after | ffmpeg dBTP before / after | sox 8x dBTP before / after | ideal dBTP before / after | CPU-s before / after | CPU after/before |"
echo "|---|---|---|---|---|---|---|---|"
for target in $TARGETS; do
    for t in "$@"; do
        alternate file "$t" --target-lufs "$target" --ceiling -1 --bits 32
        row "$(basename "$(dirname "$t")")/$(basename "$t")" "$target" "$cpu_before" "$cpu_after" "$work/before.wav" "$work/after.wav"
    done
done

if [ "$ALBUM_TRACKS" -gt 0 ]; then
    album=""
    n=0
    for t in "$@"; do
        [ "$n" -lt "$ALBUM_TRACKS" ] || break
        album="$album '$t'"
        n=$((n + 1))
    done
    eval "set -- $album"
    alternate album "$@" --album --target-lufs "$ALBUM_TARGET" --ceiling -1 --bits 32
    echo
    echo "Album of $n tracks at $ALBUM_TARGET LUFS (CPU of the whole album render: $cpu_before / $cpu_after s, after/before $(awk -v a="$cpu_after" -v b="$cpu_before" 'BEGIN { printf "%.3f", a / b }')):"
    echo
    echo "| track | LUFS before / after | ffmpeg dBTP before / after | sox 8x dBTP before / after | ideal dBTP before / after |"
    echo "|---|---|---|---|---|"
    for t in "$@"; do
        o="$(basename "${t%.*}")-velmor.wav"
        read -r lb fb sb ib <<EOF
$(judge "$work/before/$o")
EOF
        read -r la fa sa ia <<EOF
$(judge "$work/after/$o")
EOF
        echo "| $(basename "$t") | $lb / $la | $fb / $fa | $sb / $sa | $ib / $ia |"
    done
fi
