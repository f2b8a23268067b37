#!/bin/sh
# Runs every benchmark once, very briefly, and checks that the summary table the README
# quotes comes out whole: 16 rows (8 chains x 2 signals), no missing figure.
# Usage: smoke_test.sh path/to/velmor_bench path/to/summarize.py
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" --benchmark_min_time=0.001 --benchmark_format=json --benchmark_out="$out" >/dev/null
table=$(/usr/bin/python3 "$2" "$out")
rows=$(printf '%s\n' "$table" | grep -c '^| [NST]')
if [ "$rows" -ne 16 ] || printf '%s\n' "$table" | grep -qi nan; then
    printf '%s\n' "$table"
    echo "benchmark summary incomplete: $rows rows" >&2
    exit 1
fi
echo "benchmark summary: $rows rows"
