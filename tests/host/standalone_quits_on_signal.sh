#!/usr/bin/env bash
# Starts the standalone app under Xvfb, sends it SIGTERM, then (a fresh run) SIGINT, and
# requires each run to quit the normal way: exit status 0 within a few seconds and the
# settings file written on the way out, holding the plug-in's state and the audio device
# setup (which is saved as the device is closed).
#   standalone_quits_on_signal.sh <standalone binary>
set -u
app=$1

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

failures=0
for sig in TERM INT; do
  home="$(mktemp -d /tmp/velmor-standalone.XXXXXX)"
  HOME="$home" "$app" >"$home/out.log" 2>&1 &
  pid=$!

  # Up when its window is.
  for ((i = 0; i < 100; ++i)); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Velmor"' && break
    sleep 0.1
  done
  sleep 0.5

  kill -s "$sig" "$pid"
  for ((i = 0; i < 100; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$sig: still running 10 s after the signal"
    kill -s KILL "$pid"
  fi
  wait "$pid"
  rc=$?

  settings="$home/.config/Velmor.settings"
  if [ "$rc" -ne 0 ]; then
    echo "SIG$sig: exit status $rc, expected 0"; failures=$((failures + 1))
  elif ! grep -q 'name="filterState" val="[0-9]' "$settings" 2>/dev/null \
       || ! grep -q 'name="audioSetup"' "$settings"; then
    echo "SIG$sig: no plug-in state or audio setup in $settings"; failures=$((failures + 1))
  else
    echo "SIG$sig: quit with status 0 and wrote its settings"
  fi
  [ "$failures" -eq 0 ] || cat "$home/out.log"
  rm -rf "$home"
done

exit "$failures"
