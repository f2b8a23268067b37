#!/usr/bin/env bash
# Real-host check, run by tools/test.sh after the Release suite: loads the built Velmor
# VST3 and LV2 into Ardour's headless tools and checks what the host sees, that the
# audio it exports through the plug-in equals velmor-render's sample for sample (a
# stereo and a mono track), and that the settings survive saving and reopening.
#   bash tools/hostcheck/ardour_check.sh
# Builds what it needs in $BUILD_DIR (default <repo>/build), installs Debian's ardour if
# missing, and works in a temporary folder that stands in for the home folder: the
# bundles are copied there, and Ardour's settings and plug-in cache go there too, so
# neither the user's plug-in folders nor their Ardour setup are touched. KEEP=1 keeps it.
# Exits 0 when every check passes.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
py=/usr/bin/python3
LEVEL=0.8
TURBO=on
BLOCK=1024  # the dummy backend's period, which the plug-in sees as its block size

if ! command -v ardour7-lua >/dev/null || ! command -v ardour7-export >/dev/null; then
  echo "== installing Debian's ardour (headless tools ardour7-lua, ardour7-export)"
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y --no-install-recommends ardour || exit 1
fi

echo "== building the bundles and velmor-render"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release || exit 1
fi
cmake --build "$build" --target Velmor_VST3 Velmor_LV2 velmor-render || exit 1
config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
artefacts="$build/Velmor_artefacts/${config:-Release}"
renderer="$build/apps/render/velmor-render"
for needed in "$artefacts/VST3/Velmor.vst3" "$artefacts/LV2/Velmor.lv2" "$renderer"; do
  [ -e "$needed" ] || { echo "ardour check: $needed was not built"; exit 1; }
done

work="$(mktemp -d /tmp/velmor-ardour.XXXXXX)"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
trap 'exit 1' INT TERM  # a timeout or Ctrl-C still clears the work folder
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
unset LV2_PATH VST3_PATH
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -R "$artefacts/VST3/Velmor.vst3" "$HOME/.vst3/" && cp -R "$artefacts/LV2/Velmor.lv2" "$HOME/.lv2/" || exit 1

failed=()
step() {  # name, command...
  local name="$1"; shift
  if "$@"; then echo "  -> $name: passed"; return 0; fi
  echo "  -> $name: FAILED"; failed+=("$name"); return 1
}

# Ardour's GUI discovers VST3 bundles by running its scanner app, which writes the
# cache the headless session host then reads; do the same here.
scan_vst3() {
  # The scanner stamps its cache file with whole seconds and Ardour treats a cache
  # older than the module as stale: a bundle copied in the same second would be
  # skipped, so let that second pass first.
  sleep 1.1
  local log="$work/scan.log" rc
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Velmor.vst3" >"$log" 2>&1
  rc=$?
  cat "$log"
  [ "$rc" -eq 0 ] || { echo "  the scanner exited with status $rc"; return 1; }
  grep -q "Found Plugin: Velmor$" "$log" || { echo "  the scanner did not list Velmor"; return 1; }
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || { echo "  the scanner wrote no cache"; return 1; }
}

lua() {  # phase, session dir, format; hides the interpreter's event-loop chatter
  ardour7-lua "$here/ardour_session.lua" "$1" "$2" velmor "$3" 2>&1 | grep -v -E 'call.slot|^Butler drops'
  return "${PIPESTATUS[0]}"
}

export_snapshot() {  # session dir, snapshot, output file
  # Only a run that exits 0 counts: a file left by a run that failed or crashed is
  # thrown away. Debian's ardour7-export 7.3 now and then aborts with heap corruption
  # on sessions with or without the plug-in, so a crash is retried, up to eight runs in all.
  local attempt rc
  for attempt in 1 2 3 4 5 6 7 8; do
    rm -f "$3"
    ardour7-export -b float -o "$3" "$1" "$2" >"$3.log" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] && [ -s "$3" ] && { [ "$attempt" -eq 1 ] || echo "  ($2: exported on attempt $attempt)"; return 0; }
    echo "  ardour7-export $2: attempt $attempt exited with status $rc: $(tail -c 120 "$3.log" | tr '\n' ' ')"
    [ "$rc" -gt 128 ] || break  # an orderly failure is not retried
  done
  rm -f "$3"
  return 1
}

export_all() {  # session dir, output prefix
  local snap
  for snap in velmor mono bypass bypass-mono; do
    export_snapshot "$1" "$snap" "$2-$snap.wav" || return 1
  done
}

takes_of() {  # session dir, track (Velmor or Mono)
  if [ "$2" = Mono ]; then
    echo "$1"/interchange/*/audiofiles/Take*_Mono-*.wav
  else
    echo "$1"/interchange/*/audiofiles/Take*_Velmor-*%L.wav "$1"/interchange/*/audiofiles/Take*_Velmor-*%R.wav
  fi
}

check_audio() {  # session dir, output prefix, track (Velmor or Mono), export name, bypass name, extra args...
  local sess="$1" prefix="$2" track="$3" out="$4" bypass="$5"; shift 5
  local takes other attempt rc
  takes=($(takes_of "$sess" "$track"))
  other=($(takes_of "$sess" "$([ "$track" = Mono ] && echo Velmor || echo Mono)"))
  mkdir -p "$prefix-$track"
  # The bypass export is the host's own path (a deactivated insert runs no plug-in code).
  # Where it is not the take, the host misplayed its own session: the checker says how,
  # and that snapshot is exported again, up to three times in all. The plug-in's export
  # is never exported again: it must equal the renderer the first time.
  for attempt in 1 2 3; do
    $py "$here/check_audio.py" --input "${takes[@]}" --output "$prefix-$out.wav" --bypass "$prefix-$bypass.wav" \
      --other "${other[@]}" --renderer "$renderer" --level "$LEVEL" --turbo "$TURBO" --block "$BLOCK" \
      --workdir "$prefix-$track" "$@"
    rc=$?
    [ "$rc" -eq 3 ] && [ "$attempt" -lt 3 ] || return "$rc"
    echo "  (the host's export of '$bypass' is not the take; exporting it again)"
    export_snapshot "$sess" "$bypass" "$prefix-$bypass.wav" || return 1
  done
}

echo "== Ardour: $(ardour7-lua -V 2>&1 | head -1)"
echo "== VST3 discovery (Ardour's scanner on the built Velmor.vst3)"
step "VST3 scan" scan_vst3

for format in VST3 LV2; do
  sess="$work/$format"
  echo
  echo "=== $format ==="
  echo "== create a session with a stereo and a mono track, insert the plug-in, list parameters,"
  echo "   set Level $LEVEL and Turbo $TURBO, record pink noise"
  step "$format session" lua create "$sess" "$format" || continue
  echo "== export the snapshots (ardour7-export reloads the session and the plug-in's saved state from disk)"
  if step "$format export" export_all "$sess" "$work/$format"; then
    # Ardour 7.3 has been seen to start the VST3 16 frames early in some sessions, on the
    # mono track and on the stereo one (its bypass export is not shifted); allow the host a
    # small lead, never a delay.
    echo "== stereo track: the export against velmor-render"
    step "$format stereo audio" check_audio "$sess" "$work/$format" Velmor velmor bypass --max-lead 64
    echo "== mono track: the export against velmor-render's mono render"
    step "$format mono audio" check_audio "$sess" "$work/$format" Mono mono bypass-mono --max-lead 64
  fi
  echo "== reopen the session and read the values back"
  step "$format reopen" lua reopen "$sess" "$format"
  echo "== the plug-in's own saved state, as written and after reopening"
  step "$format state" $py "$here/check_state.py" "$format" "$sess" velmor reopened \
    --expect dbEnable=1 dbMain="$LEVEL" dbTurbo=1 dbSafe=0 dbMonitor=0
done

echo
if [ "${#failed[@]}" -eq 0 ]; then
  echo "ardour check: all passed"
  exit 0
fi
echo "ardour check: FAILED: ${failed[*]}"
exit 1
