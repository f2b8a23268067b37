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
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

printf '| signal | rate Hz | report dBTP | ffmpeg dBTP | sox 8x dBTP | worst over -1 dB |\n|---|---|---|---|---|---|\n'
for s in white pink; do for r in $RATES; do
    sox -n -r "$r" -c 2 -b 24 "$work/in.wav" synth "$SECONDS_OF_AUDIO" "${s}noise" vol 0.5 2>/dev/null
    rep=$("$RENDER" "$work/in.wav" --level 1 --turbo on --ceiling -1 --bits 32 -q -o "$work/out.wav" --json |
          /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["after"]["truePeakDbtp"])')
    ff=$(ffmpeg_tp "$work/out.wav")
    sx=$(sox_tp "$work/out.wav")
    awk -v s="$s" -v r="$r" -v rep="$rep" -v ff="$ff" -v sx="$sx" 'BEGIN {
        w = (ff > sx ? ff : sx) + 1.0; printf "| %s | %d | %.2f | %.3f | %.3f | %s |\n", s, r, rep, ff, sx, (w > 0 ? sprintf("%+.3f", w) : "no") }'
done; done
