# shellcheck shell=sh disable=SC2154 # $here and $RENDER come from the script that sources this
# Sourced by the bench scripts once they have set $here (this folder); the functions that run
# the renderer read $RENDER. A work folder removed on exit ($work), the packages a run needs,
# the inputs the scripts share, CPU time, and the independent meters: ffmpeg's ebur128 and
# sox's 8x reconstruction.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Released music from Debian's game-music packages, used for measurement only.
RELEASED_OGG=/usr/share/scummvm/drascula/audio
RELEASED_MP3=/usr/share/games/asc/music/time_to_strike.mp3

# Installs with apt what a run needs and is missing: ffmpeg, sox and numpy, and with the
# argument 1 the released tracks' packages.
install_missing() {
    lib_need=""
    command -v ffmpeg >/dev/null 2>&1 || lib_need="$lib_need ffmpeg"
    command -v sox >/dev/null 2>&1 || lib_need="$lib_need sox libsox-fmt-all"
    /usr/bin/python3 -c "import numpy" 2>/dev/null || lib_need="$lib_need python3-numpy"
    if [ "${1:-0}" = 1 ]; then
        [ -f "$RELEASED_OGG/track2.ogg" ] || lib_need="$lib_need drascula-music"
        [ -f "$RELEASED_MP3" ] || lib_need="$lib_need asc-music"
    fi
    if [ -n "$lib_need" ]; then
        # shellcheck disable=SC2086 # the names are words
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $lib_need >/dev/null
    fi
}

# The built-in demo (12 s, 48 kHz) as $work/demo.wav.
demo_wav() { (cd "$work" && "$RENDER" --enable off --bits 32 -q -o demo.wav >/dev/null); }

# bench/make_music_wav.py's material ($SECONDS_OF_AUDIO s) as $work/NAME: near full scale (a loud
# master), or DB dB down when given.
music_wav() {
    if [ "${2:-0}" = 0 ]; then
        /usr/bin/python3 "$here/make_music_wav.py" "$work/$1" "$SECONDS_OF_AUDIO"
    else
        /usr/bin/python3 "$here/make_music_wav.py" "$work/hot.wav" "$SECONDS_OF_AUDIO"
        ffmpeg -hide_banner -loglevel error -i "$work/hot.wav" -af "volume=-${2}dB" -c:a pcm_f32le "$work/$1"
    fi
}

# Two released tracks at 48 kHz: $work/track2-48k.wav (from Ogg Vorbis at 44.1 kHz) and
# $work/time_to_strike-48k.wav (from MP3).
released_48k() {
    sox "$RELEASED_OGG/track2.ogg" -b 24 "$work/track2-48k.wav" rate -v 48000 2>/dev/null
    ffmpeg -hide_banner -loglevel error -i "$RELEASED_MP3" -ar 48000 -c:a pcm_s24le "$work/time_to_strike-48k.wav"
}

# The inputs when none are given, for the benches that master an unmastered mix: the demo, the
# music 12 dB down (Level 0 leaves it at about -24 LUFS) and, with the argument 1, the released
# tracks as they come (Ogg Vorbis at 44.1 kHz) and at 48 kHz. Sets $inputs to their paths as
# quoted words, for: eval "set -- $inputs".
unmastered_inputs() {
    demo_wav
    music_wav music.wav 12
    inputs="'$work/demo.wav' '$work/music.wav'"
    if [ "${1:-0}" = 1 ]; then
        released_48k
        inputs="$inputs '$RELEASED_OGG/track2.ogg' '$RELEASED_OGG/track30.ogg'"
        inputs="$inputs '$work/track2-48k.wav' '$work/time_to_strike-48k.wav'"
    fi
}

# CPU seconds (user + system) of one run of the given command; its output in $work/stdout.
cpu_of() {
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# "integrated-LUFS true-peak-dBTP" of a file by ffmpeg's ebur128 meter (peak=true), from its metadata.
ffmpeg_meter() {
    ffmpeg -hide_banner -nostats -i "$1" -filter_complex "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-" \
        -f null - 2>/dev/null | awk -F= '
        /lavfi.r128.I=/ { i = $2 }
        /lavfi.r128.true_peaks_ch/ { if ($2 > m) m = $2 }
        END { printf "%.2f %.2f\n", i, 20 * log(m) / log(10) }'
}

# A file's true peak (dBTP, 3 decimals) by ffmpeg's ebur128 meter at full precision.
ffmpeg_tp() {
    ffmpeg -hide_banner -nostats -i "$1" -af "ebur128=peak=true:metadata=1,ametadata=mode=print:key=lavfi.r128.true_peak:file=-" \
        -f null - 2>/dev/null | awk -F= '/true_peak=/{ if ($2 > m) m = $2 } END { printf "%.3f", 20 * log(m) / log(10) }'
}

# A WAV file's true peak (dBTP) by an ideal reconstruction: sox's very-high-quality resampler
# at 8x the rate, 6 dB of headroom first since sox clips at full scale inside it. DECIMALS
# places (3 unless given).
sox_tp() {
    lib_rate=$(soxi -r "$1" 2>/dev/null)
    sox "$1" -t wav -e float -b 32 - vol 0.5 rate -v $((lib_rate * 8)) 2>/dev/null |
        sox -t wav - -n stats 2>&1 | awk -v format="%.${2:-3}f" '/Pk lev dB/{ printf format, $4 + 6.0206 }'
}
