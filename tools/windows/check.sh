#!/usr/bin/env bash
# Proves the Windows build under Wine, each check in a fresh Wine prefix of its own:
#  1. velmor-hostinfo.exe loads the Windows bundle and shows the classes and parameters the
#     Linux velmor-hostinfo shows of the Linux bundle;
#  2. renders through the Windows VST3 (velmor_bundle_render.exe) equal velmor-render's on
#     Linux to the bit, for a table of settings, block sizes, mono and stereo;
#  3. the installer installs silently, puts the bundle where hosts look (the installed
#     velmor-hostinfo.exe finds it there by itself), registers its uninstaller, and the
#     uninstaller leaves the prefix as it was;
#  4. the standalone starts, its editor shows the Linux standalone's artwork, and closing it
#     the normal way (a close message to its window) writes its settings;
#  5. the update check's HTTPS request verifies the server: refused with an untrusted
#     certificate or another host's, answered once the certificate is trusted;
#  6. the platform layer reads the user's language and finds an installed face that draws
#     Japanese and Chinese letters.
# Run after tools/windows.sh and the Linux build (tools/test.sh does both):
#   check.sh [windows build folder] [linux build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
here=$PWD/tools/windows
# Debian's Python, which has numpy and PIL (tools/windows/setup.sh installs them).
py=/usr/bin/python3

# The programs open windows: they get a private virtual display, with a plain black screen for the screenshots.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

export WINEDEBUG=-all
# No prompts to install Wine's .NET and browser stand-ins: nothing here uses them.
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/velmor-wine.XXXXXX)
prefixes=()
cleanup() {
  local p
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
seconds() { echo $(( $(date +%s) - $1 )); }

# A new Wine prefix, set up and idle, in $p.
new_prefix() {
  p="$work/prefix-$1"
  prefixes+=("$p")
  if ! WINEPREFIX=$p timeout 300 wineboot -i >"$work/wineboot-$1.log" 2>&1; then
    cat "$work/wineboot-$1.log"
    echo "wineboot failed for $1" >&2
    return 1
  fi
  # No window manager runs on the virtual display: windows are left unmanaged, or Wine waits
  # two seconds for one to confirm every window it hides.
  WINEPREFIX=$p timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  WINEPREFIX=$p timeout 120 wineserver -w
}

# Runs a Windows program in the given prefix with a time limit; output without CRs.
in_wine() {
  local p=$1 limit=$2
  shift 2
  WINEPREFIX=$p timeout "$limit" wine "$@" | tr -d '\r'
}

# Waits (up to 30 s) for a top-level window with the given name.
wait_for_window() {
  local i
  for ((i = 0; i < 150; ++i)); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"$1\"" && return 0
    sleep 0.2
  done
  return 1
}

for f in "$win/velmor-hostinfo.exe" "$win/velmor_bundle_render.exe" "$win/velmor_update_probe.exe" \
         "$win/velmor_platform_probe.exe" \
         "$win/Velmor.exe" "$win/Velmor.vst3" \
         "$linux/apps/render/velmor-render" "$linux/apps/hostinfo/velmor-hostinfo" \
         "$linux/Velmor_artefacts/Release/Standalone/Velmor"; do
  [ -e "$f" ] || { echo "missing $f: run tools/windows.sh and the Linux build first"; exit 1; }
done
installer=$(ls "$win"/Velmor-*-setup.exe)

echo "== 1. velmor-hostinfo.exe against the Linux velmor-hostinfo"
t=$(date +%s)
new_prefix hostinfo
in_wine "$p" 120 "$win/velmor-hostinfo.exe" "$(WINEPREFIX=$p winepath -w "$win/Velmor.vst3")" >"$work/hostinfo-windows.txt" 2>&1 || true
"$linux/apps/hostinfo/velmor-hostinfo" "$linux/Velmor_artefacts/Release/VST3/Velmor.vst3" >"$work/hostinfo-linux.txt" 2>&1 || true
sed -n '1p' "$work/hostinfo-windows.txt"
# A class ID's bytes are laid out per platform: Windows keeps the first eight in GUID order
# (a 32-bit and two 16-bit little-endian fields). Put as on Linux, the IDs must be the same.
canonical_ids() {
  $py -c 'import re, sys
swap = lambda m: (lambda h: h[6:8] + h[4:6] + h[2:4] + h[0:2] + h[10:12] + h[8:10] + h[14:16] + h[12:14] + h[16:])(m.group(0))
sys.stdout.write(re.sub(r"\b[0-9A-F]{32}\b", swap, sys.stdin.read()))' <"$1"
}
if grep -q '^Parameters:' "$work/hostinfo-windows.txt" \
   && diff <(sed 1d "$work/hostinfo-linux.txt") <(canonical_ids "$work/hostinfo-windows.txt" | sed 1d); then
  sed 1d "$work/hostinfo-windows.txt" | sed 's/^/    /'
  pass "the Windows bundle shows the same classes and parameters ($(seconds "$t") s)"
else
  cat "$work/hostinfo-windows.txt"
  fail "velmor-hostinfo.exe differs from the Linux velmor-hostinfo (above: Windows)"
fi

echo "== 2. Renders through the Windows VST3 against velmor-render"
t=$(date +%s)
$py "$here/render_table.py" prepare "$work/render" "$linux/apps/render/velmor-render"
new_prefix render
(cd "$work/render" && in_wine "$p" 600 "$win/velmor_bundle_render.exe" "$(WINEPREFIX=$p winepath -w "$win/Velmor.vst3")" jobs.txt) \
  || fail "velmor_bundle_render.exe failed"
if $py "$here/render_table.py" compare "$work/render"; then
  pass "every render bit-identical ($(seconds "$t") s)"
else
  fail "renders differ"
fi

echo "== 3. Installer: silent install, where the files go, uninstall"
t=$(date +%s)
new_prefix install
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmor'
snapshot() { (cd "$p/drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }
snapshot >"$work/before.txt"
in_wine "$p" 300 "$installer" /S || fail "the installer exited with an error"
WINEPREFIX=$p timeout 120 wineserver -w
snapshot >"$work/installed.txt"
echo "  files the installer added (C:\\):"
LC_ALL=C comm -13 "$work/before.txt" "$work/installed.txt" | sed 's/^\.\//    /'

expected=(
  "Program Files/Common Files/VST3/Velmor.vst3/Contents/x86_64-win/Velmor.vst3"
  "Program Files/Velmor/Velmor.exe"
  "Program Files/Velmor/velmor-hostinfo.exe"
  "Program Files/Velmor/LICENSE.txt"
  "Program Files/Velmor/Uninstall.exe"
  "ProgramData/Microsoft/Windows/Start Menu/Programs/Velmor.lnk"
)
for f in "${expected[@]}"; do
  [ -f "$p/drive_c/$f" ] || fail "not installed: C:\\$f"
done
cmp -s "$p/drive_c/${expected[0]}" "$win/Velmor.vst3/Contents/x86_64-win/Velmor.vst3" \
  || fail "the installed plug-in module is not the built one"
if in_wine "$p" 60 reg query "$key" >"$work/uninstall-key.txt" 2>&1 \
   && grep -q 'UninstallString' "$work/uninstall-key.txt" && grep -q 'DisplayName.*Velmor' "$work/uninstall-key.txt"; then
  pass "uninstaller registered"
else
  cat "$work/uninstall-key.txt"; fail "no uninstaller in the registry"
fi

# The installed inspector looks where hosts look (%CommonProgramFiles%\VST3) by itself.
in_wine "$p" 120 "C:\\Program Files\\Velmor\\velmor-hostinfo.exe" >"$work/installed-hostinfo.txt" 2>&1 || true
if grep -q '^Bundle:  C:\\Program Files\\Common Files\\VST3\\Velmor.vst3' "$work/installed-hostinfo.txt" \
   && diff <(sed 1d "$work/hostinfo-linux.txt") <(canonical_ids "$work/installed-hostinfo.txt" | sed 1d) >/dev/null; then
  pass "the installed velmor-hostinfo.exe finds and loads the bundle in %CommonProgramFiles%\\VST3"
else
  cat "$work/installed-hostinfo.txt"; fail "the installed bundle is not found or not loaded"
fi

in_wine "$p" 300 "C:\\Program Files\\Velmor\\Uninstall.exe" /S || fail "the uninstaller exited with an error"
WINEPREFIX=$p timeout 120 wineserver -w
# NSIS's uninstaller deletes its own program by running from a copy in the user's temporary
# folder, which Windows deletes at the next start (the restart here); only the copy's empty
# folder (~nsu*.tmp) may stay there. Everywhere else the prefix must be as before the install.
WINEPREFIX=$p timeout 120 wineboot -r >/dev/null 2>&1 || true
WINEPREFIX=$p timeout 120 wineserver -w
snapshot >"$work/after.txt"
temp_left=$(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt" | grep -E '^\./users/[^/]+/Temp/~nsu[^/]*\.tmp$' || true)
if diff "$work/before.txt" <(grep -v -x -F "${temp_left:-/nothing/}" "$work/after.txt"); then
  pass "the uninstaller left every file as it was before the install${temp_left:+ (and an empty ${temp_left#./} in the temporary folder)}"
else
  fail "files left behind or removed by the uninstall (above: < before, > after)"
fi
if in_wine "$p" 60 reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall key is still in the registry"
else
  pass "the uninstall key is gone ($(seconds "$t") s)"
fi

echo "== 4. The standalone under Xvfb: artwork against the Linux standalone, normal close"
t=$(date +%s)
home="$work/linux-home"
mkdir -p "$home"
HOME="$home" "$linux/Velmor_artefacts/Release/Standalone/Velmor" >"$work/standalone-linux.log" 2>&1 &
pid=$!
if wait_for_window Velmor; then
  sleep 2
  import -window root "$work/standalone-linux.png"
else
  fail "the Linux standalone shows no window"
fi
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true

new_prefix standalone
# Starts the Windows standalone in $p; false when no window shows.
start_standalone() {
  WINEPREFIX=$p wine "$win/Velmor.exe" >>"$work/standalone-windows.log" 2>&1 &
  pid=$!
  wait_for_window Velmor && sleep 2
}
# Asks the running standalone to quit by the given command; it must end with status 0 within
# 30 s, having written the plug-in's state into its settings (%APPDATA%\Velmor).
expect_orderly_quit() {
  local how=$1 rc=0 asked settings
  shift
  find "$p/drive_c/users" -path '*AppData/Roaming/Velmor/Velmor.settings' -delete
  asked=$(date +%s)
  "$@" >/dev/null 2>&1 || true
  if ! timeout 30 tail --pid="$pid" -f /dev/null; then
    fail "the standalone still runs 30 s after $how"
    kill -KILL "$pid" 2>/dev/null || true
    return
  fi
  wait "$pid" || rc=$?
  settings=$(find "$p/drive_c/users" -path '*AppData/Roaming/Velmor/Velmor.settings' | head -n 1)
  if [ "$rc" -ne 0 ]; then
    fail "the standalone ended with status $rc after $how"
  elif [ -z "$settings" ] || ! grep -q 'name="filterState" val="[0-9]' "$settings"; then
    ls -la "$p/drive_c/users/"*/AppData/Roaming/Velmor/ 2>&1 | sed 's/^/    /'
    fail "no plug-in state in %APPDATA%\\Velmor\\Velmor.settings after $how"
  else
    pass "quit in order after $how within $(seconds "$asked") s: status 0, settings written ($(seconds "$t") s)"
  fi
}

if start_standalone; then
  import -window root "$work/standalone-windows.png"
  if $py "$here/compare_screens.py" "$work/standalone-linux.png" "$work/standalone-windows.png" \
       "$win/standalone-compare.png"; then
    pass "the editor under Wine shows the Linux editor's artwork ($win/standalone-compare.png)"
  else
    fail "the editor under Wine differs from the Linux one (see $win/standalone-compare.png)"
  fi
  cp "$work/standalone-windows.png" "$win/standalone-wine.png"
  # taskkill without /f sends the close message the window's close button sends.
  # It sends one to each of the program's top-level windows, the framework's hidden ones included.
  expect_orderly_quit "its window's close message" in_wine "$p" 60 taskkill /im Velmor.exe
else
  cat "$work/standalone-windows.log"
  fail "the standalone shows no window under Wine"
fi
kill -KILL "$pid" 2>/dev/null || true


echo "== 5. The update check over HTTPS verifies the server's certificate"
t=$(date +%s)
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null
openssl x509 -in "$tls/cert.pem" -outform der -out "$tls/cert.der"
# Answers 202 ("update available") to every request, on the loopback address only.
$py "$here/https_server.py" "$tls/port" 120 "$tls/cert.pem" "$tls/key.pem" &
server=$!
for ((i = 0; i < 50; ++i)); do [ -s "$tls/port" ] && break; sleep 0.1; done
port=$(cat "$tls/port")
new_prefix https
probe() { (cd "$tls" && in_wine "$p" 60 "$win/velmor_update_probe.exe" "$@" 2>&1); }
untrusted=$(probe "https://localhost:$port/")
trusted=$(probe "https://localhost:$port/" --trust cert.der)
other_name=$(probe "https://127.0.0.1:$port/")
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
echo "  self-signed certificate: $untrusted; once trusted: $trusted; trusted but for another name: $other_name"
if [ "$untrusted" = "update available: no" ] && [ "$trusted" = "update available: yes" ] \
   && [ "$other_name" = "update available: no" ]; then
  pass "WinINet verifies the update server's certificate and name ($(seconds "$t") s)"
else
  fail "the update check does not verify HTTPS as expected"
fi

echo "== 6. The user's language and a typeface for its script"
t=$(date +%s)
new_prefix platform
# Wine takes the user's language from the locale variables, as a Windows user picks it in Settings.
for locale in ja_JP.UTF-8 zh_TW.UTF-8; do
  LANG=$locale LC_ALL=$locale in_wine "$p" 60 "$win/velmor_platform_probe.exe" >"$work/platform-$locale.txt" 2>&1 || true
  sed "s/^/  $locale: /" "$work/platform-$locale.txt"
done
if grep -q '^language: ja-JP$' "$work/platform-ja_JP.UTF-8.txt" \
   && grep -q '^language: zh-Hant-TW$' "$work/platform-zh_TW.UTF-8.txt" \
   && [ "$(grep -c 'draws its letters$' "$work/platform-ja_JP.UTF-8.txt")" -eq 3 ]; then
  pass "the preferred UI language becomes the locale rule's tag; Japanese and Chinese faces draw ($(seconds "$t") s)"
else
  fail "the platform layer's language or script typeface is wrong"
fi

if [ "$failures" -ne 0 ]; then
  echo "== Windows checks: $failures failed"
  exit 1
fi
echo "== Windows checks passed"
