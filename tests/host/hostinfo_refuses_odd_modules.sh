#!/usr/bin/env bash
# velmor-hostinfo refuses at once a bundle whose module is not a regular file: a FIFO (which
# dlopen would wait on forever), a folder, or a module that is missing.
set -u
hostinfo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

check() {
    local what=$1 expected=$2
    local err rc
    err=$(timeout 10 "$hostinfo" "$work/Odd.vst3" 2>&1 >/dev/null)
    rc=$?
    if [[ $rc -eq 124 ]]; then
        echo "FAIL $what: hangs"; failed=1
    elif [[ $rc -eq 0 || $err != *"$expected"* ]]; then
        echo "FAIL $what: exit $rc, '$err'"; failed=1
    else
        echo "ok   $what: $err"
    fi
}

mkdir -p "$work/Odd.vst3/Contents/x86_64-linux"
check "missing module" "No such file or directory"
mkfifo "$work/Odd.vst3/Contents/x86_64-linux/Odd.so"
check "FIFO module" "is not a regular file"
rm "$work/Odd.vst3/Contents/x86_64-linux/Odd.so"
mkdir "$work/Odd.vst3/Contents/x86_64-linux/Odd.so"
check "folder module" "is not a regular file"
exit $failed
