#!/usr/bin/env bash
# A batch on several threads, for a ThreadSanitizer build of velmor-render: two jobs at a time
# search a target, limit to a ceiling, draw pictures and meet a bad file among good ones; then an
# album in a lossy format, whose tracks' tries (the first probing each track's codec) and renders
# run two at a time.
#   bash tests/render/batch_threads.sh path/to/velmor-render
set -euo pipefail
renderer="$(realpath "$1")"
work="$(mktemp -d /tmp/velmor-batch-threads.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$renderer" -q --level 0 -o a.wav >/dev/null
"$renderer" -q --level 0 --bits 16 -o b.flac >/dev/null
cp a.wav c.wav
echo "RIFF but not really a wave file" > bad.wav
mkdir out lossless

status=0
"$renderer" -q --jobs 2 -O out --target-lufs -16 --ceiling -1 --plot out/p.png a.wav bad.wav b.flac c.wav \
    >summary.txt 2>errors.txt || status=$?
cat errors.txt
if [ "$status" -ne 1 ]; then
  echo "batch_threads: exit status $status, expected 1 (one bad file)"
  exit 1
fi
for f in out/a-velmor.wav out/b-velmor.wav out/c-velmor.wav out/a-p.png out/b-p.png out/c-p.png; do
  [ -s "$f" ] || { echo "batch_threads: $f missing"; exit 1; }
done
grep -q "summary: 4 files, 3 rendered, 1 failed" summary.txt || { echo "batch_threads: summary wrong:"; cat summary.txt; exit 1; }

"$renderer" -q --jobs 2 --album -O album --format opus --target-lufs -16 --ceiling -1 a.wav b.flac c.wav >/dev/null \
  || { echo "batch_threads: the album failed"; exit 1; }
for f in album/a-velmor.opus album/b-velmor.opus album/c-velmor.opus; do
  [ -s "$f" ] || { echo "batch_threads: $f missing"; exit 1; }
done
# A lossless album maximised with pictures: its tracks' tries keep their signals in spools the
# two threads share, and the renders replay them two at a time.
"$renderer" -q --jobs 2 --album -O lossless --target-lufs -12 --ceiling -1 --plot lossless/p.png a.wav b.flac c.wav >/dev/null \
  || { echo "batch_threads: the lossless album failed"; exit 1; }
for f in lossless/a-velmor.wav lossless/b-velmor.wav lossless/c-velmor.wav; do
  [ -s "$f" ] || { echo "batch_threads: $f missing"; exit 1; }
done
echo "batch_threads: passed"
