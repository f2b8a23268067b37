#!/usr/bin/env bash
# Manual real-host check (not part of CI): loads the installed Velmor VST3 and LV2
# into Ardour's headless tools and checks what the host sees, that audio goes
# through it, and that the settings survive saving and reopening the session.
#   bash tools/hostcheck/ardour_check.sh
# Installs Debian's ardour if missing, builds and installs the bundles
# (tools/install.sh), works in a temporary folder and exits 0 when every check passes.
# Ardour's own settings and plug-in cache go to that folder too (XDG_*_HOME), so
# the user's Ardour setup is left alone. KEEP=1 keeps the folder.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
LEVEL=0.8
TURBO=on

if ! command -v ardour7-lua >/dev/null || ! command -v ardour7-export >/dev/null; then
  echo "== installing Debian's ardour (headless tools ardour7-lua, ardour7-export)"
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y --no-install-recommends ardour || exit 1
fi

echo "== building and installing the bundles"
bash "$repo/tools/install.sh" || exit 1

work="$(mktemp -d /tmp/velmor-ardour.XXXXXX)"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

renderer="$repo/build/apps/render/velmor-render"
[ -x "$renderer" ] || renderer=""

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
  # older than the module as stale: a bundle installed in the same second would be
  # skipped, so let that second pass first.
  sleep 1.1
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Velmor.vst3" \
    | grep -E 'FactoryInfo|Class:|Found Plugin|kMain n_busses: 1|bus: 0|Saved'
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1
}

lua() {  # phase, session dir, format; hides the interpreter's event-loop chatter
  ardour7-lua "$here/ardour_session.lua" "$1" "$2" velmor "$3" 2>&1 | grep -v -E 'call.slot|^Butler drops'
  return "${PIPESTATUS[0]}"
}

export_session() {  # session dir, output file
  # Debian's ardour7-export 7.3 sometimes dies in its own teardown after writing
  # the file (heap corruption freeing a PortExportChannel, before its buffered
  # "Done" reaches the log; it happens just the same on this session with the
  # plug-in taken out). So a written file counts; check_audio.py then checks it
  # holds every frame of the take.
  ardour7-export -b float -o "$2" "$1" velmor >"$2.log" 2>&1
  local rc=$?
  [ -s "$2" ] || { cat "$2.log"; return 1; }
  [ "$rc" -eq 0 ] || echo "  (ardour7-export wrote the file, then exited with status $rc: $(tail -c 60 "$2.log" | tr -d '\n'))"
  return 0
}

check_audio() {  # session dir, export file
  local takes=("$1"/interchange/*/audiofiles/*%L.wav "$1"/interchange/*/audiofiles/*%R.wav)
  $py "$here/check_audio.py" --input "${takes[@]}" --output "$2" ${renderer:+--renderer "$renderer"} \
    --level "$LEVEL" --turbo "$TURBO" --block 1024 --workdir "$(dirname "$2")"
}

echo "== Ardour: $(ardour7-lua -V 2>&1 | head -1)"
echo "== VST3 discovery (Ardour's scanner on ~/.vst3/Velmor.vst3)"
step "VST3 scan" scan_vst3

for format in VST3 LV2; do
  sess="$work/$format"
  echo
  echo "=== $format ==="
  echo "== create session, insert the plug-in, list parameters, set Level $LEVEL and Turbo $TURBO, record pink noise"
  step "$format session" lua create "$sess" "$format" || continue
  echo "== export the session through the plug-in (ardour7-export reloads the session from disk)"
  if step "$format export" export_session "$sess" "$work/$format-export.wav"; then
    echo "== compare the recorded input with the exported output"
    step "$format audio" check_audio "$sess" "$work/$format-export.wav"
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
