#!/bin/sh
# The ceiling stage on torture signals: white and pink noise (sox), Level 1 with Turbo and
# --ceiling -1 at every rate, read by ffmpeg's BS.1770 meter (ebur128=peak=true, full
# precision from its metadata) and by a reconstruction with sox's very-high-quality
# resampler at 8x (6 dB of headroom first: sox clips at full scale inside), against the
# report's own true peak. Needs sox, libsox-fmt-all and ffmpeg (tools/setup.sh).
#
# Usage: bench/ceiling_torture.sh path/to/velmor-render
set -eu
RENDER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
RATES=${RATES:-"8000 11025 16000 22050 32000 44100 48000 88200 96000 176400 192000"}
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '| signal | rate Hz | report dBTP | ffmpeg dBTP | sox 8x dBTP | worst over -1 dB |\n|---|---|---|---|---|---|\n'
for s in white pink; do for r in $RATES; do
    sox -n -r "$r" -c 2 -b 24 "$work/in.wav" synth "$SECONDS_OF_AUDIO" "${s}noise" vol 0.5 2>/dev/null
    rep=$("$RENDER" "$work/in.wav" --level 1 --turbo on --ceiling -1 --bits 32 -q -o "$work/out.wav" --json |
          /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["after"]["truePeakDbtp"])')
    ff=$(ffmpeg -hide_banner -nostats -i "$work/out.wav" -af "ebur128=peak=true:metadata=1,ametadata=mode=print:key=lavfi.r128.true_peak:file=-" \
             -f null - 2>/dev/null | awk -F= '/true_peak=/{ if ($2 > m) m = $2 } END { printf "%.3f", 20 * log(m) / log(10) }')
    sx=$(sox "$work/out.wav" -t wav -e float -b 32 - vol 0.5 rate -v $((r * 8)) 2>/dev/null |
         sox -t wav - -n stats 2>&1 | awk '/Pk lev dB/{ printf "%.3f", $4 + 6.0206 }')
    awk -v s="$s" -v r="$r" -v rep="$rep" -v ff="$ff" -v sx="$sx" 'BEGIN {
        w = (ff > sx ? ff : sx) + 1.0; printf "| %s | %d | %.2f | %.3f | %.3f | %s |\n", s, r, rep, ff, sx, (w > 0 ? sprintf("%+.3f", w) : "no") }'
done; done
