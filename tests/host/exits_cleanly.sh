#!/usr/bin/env bash
# Runs a command N times in a bare environment and fails on the first run that does not exit 0
# (a crash at exit shows up as 139 only on some runs, so one run proves nothing).
set -u
runs=$1
shift

for ((i = 1; i <= runs; ++i)); do
    env -i PATH=/usr/bin:/bin "$@"
    rc=$?

    if [[ $rc -ne 0 ]]; then
        echo "run $i of $runs exited with $rc: $*" >&2
        exit 1
    fi
done

echo "$runs runs exited cleanly"
