#!/usr/bin/env bash
# velmor-hostinfo refuses at once, in one sentence naming the case, a bundle it can not load: none
# at that path, a plain file, a bundle without its module, a module that is not a regular file (a
# FIFO, which dlopen would wait on forever, or a folder), and one that is not a 64-bit Linux
# module (empty, text, a Windows DLL's header).
set -u
hostinfo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

check() {
    local what=$1 bundle=$2 expected=$3
    local err rc
    err=$(timeout 10 "$hostinfo" "$bundle" 2>&1 >/dev/null)
    rc=$?
    if [[ $rc -eq 124 ]]; then
        echo "FAIL $what: hangs"; failed=1
    elif [[ $rc -ne 1 || $err != "velmor-hostinfo: $expected" ]]; then
        echo "FAIL $what: exit $rc, '$err' (wanted '$expected')"; failed=1
    else
        echo "ok   $what: $err"
    fi
}

module() { mkdir -p "$work/$1.vst3/Contents/x86_64-linux"; echo "$work/$1.vst3/Contents/x86_64-linux/$1.so"; }

check "no bundle" "$work/Missing.vst3" "there is no VST3 bundle at $work/Missing.vst3"
: >"$work/File.vst3"
check "plain file" "$work/File.vst3" "$work/File.vst3 is a file, not a VST3 bundle (a bundle is a folder)"
m=$(module Empty)
check "missing module" "$work/Empty.vst3" "the bundle has no module for this system: $m is missing"
m=$(module Fifo); mkfifo "$m"
check "FIFO module" "$work/Fifo.vst3" "$m is not a regular file"
m=$(module Folder); mkdir "$m"
check "folder module" "$work/Folder.vst3" "$m is not a regular file"
m=$(module Zero); : >"$m"
check "empty module" "$work/Zero.vst3" "$m is not a 64-bit Linux module"
m=$(module Text); echo "not a module" >"$m"
check "text module" "$work/Text.vst3" "$m is not a 64-bit Linux module"
m=$(module Windows); printf 'MZ\x90\x00' >"$m"; head -c 200 /dev/zero >>"$m"
check "Windows module" "$work/Windows.vst3" "$m is not a 64-bit Linux module"
exit $failed
