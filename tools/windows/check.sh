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
#     Japanese and Chinese letters;
#  7. velmor-hostinfo.exe: one sentence for each kind of bundle it can not load, --help naming
#     the Windows folder, class IDs and the compatibility JSON in Windows' form (a table each);
#  8. uninstalling (and updating) while Velmor runs or a host holds the plug-in changes nothing and
#     says so (exit status 2, the uninstall entry kept); interactively the uninstaller asks to
#     close Velmor, and once it is closed, Retry removes it all;
#  9. an update after an install into a folder of the user's (spaces, accents) lands there, and
#     an install into yet another folder moves Velmor there;
# 10. velmor-hostinfo.exe reads bundles under Latin and Japanese folder names.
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

# Waits (up to 30 s, or the seconds given) for a top-level window with the given name.
wait_for_window() {
  local i
  for ((i = 0; i < ${2:-30} * 5; ++i)); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"$1\"" && return 0
    sleep 0.2
  done
  return 1
}

# Waits (up to 30 s) for a window whose name matches the regular expression; prints its id.
x_window() {
  local i id
  for ((i = 0; i < 150; ++i)); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Runs a Windows command line exactly as written, through a batch file (NSIS takes what follows
# /D= and _?= to the end of the line, spaces included, so it must reach the program unquoted) and
# waits for the program; returns its exit status. cmd reads the batch file, and reg.exe writes, in
# the prefix's OEM code page (437: accented Latin letters, no Japanese).
run_line() {
  local p=$1 limit=$2 line=$3
  printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$line" | iconv -f UTF-8 -t CP437 >"$p/drive_c/velmor-run.bat"
  WINEPREFIX=$p timeout "$limit" wine cmd /c 'C:\velmor-run.bat' </dev/null 2>&1 | iconv -f CP437 -t UTF-8 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# The value of the uninstall entry's field, or nothing when the entry or the field is missing.
entry_value() {
  run_line "$1" 60 "reg query HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor /v $2" 2>/dev/null \
    | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

for f in "$win/velmor-hostinfo.exe" "$win/velmor_bundle_render.exe" "$win/velmor_update_probe.exe" \
         "$win/velmor_platform_probe.exe" "$win/velmor_class_id_probe.exe" "$win/velmor_file_version_probe.exe" \
         "$win/velmor_module_holder.exe" \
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
# Class IDs are printed in the SDK's form for the platform, which reads the same for the same ID:
# the outputs must be equal line for line.
if grep -q '^Parameters:' "$work/hostinfo-windows.txt" \
   && diff <(sed 1d "$work/hostinfo-linux.txt") <(sed 1d "$work/hostinfo-windows.txt"); then
  sed 1d "$work/hostinfo-windows.txt" | sed 's/^/    /'
  pass "the Windows bundle shows the same classes, IDs and parameters ($(seconds "$t") s)"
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
   && diff <(sed 1d "$work/hostinfo-linux.txt") <(sed 1d "$work/installed-hostinfo.txt") >/dev/null; then
  pass "the installed velmor-hostinfo.exe finds and loads the bundle in %CommonProgramFiles%\\VST3"
else
  cat "$work/installed-hostinfo.txt"; fail "the installed bundle is not found or not loaded"
fi

# Properties > Details of every file the installer ships, the installer and the uninstaller included.
cp "$installer" "$p/drive_c/velmor-setup.exe"
in_wine "$p" 60 "$win/velmor_file_version_probe.exe" 'C:\velmor-setup.exe' \
  "C:\\${expected[0]//\//\\}" 'C:\Program Files\Velmor\Velmor.exe' 'C:\Program Files\Velmor\velmor-hostinfo.exe' \
  'C:\Program Files\Velmor\Uninstall.exe' >"$work/file-versions.txt" 2>&1 || true
rm -f "$p/drive_c/velmor-setup.exe"
sed 's/^/    /' "$work/file-versions.txt"
version=$(basename "$installer" | sed 's/^Velmor-\(.*\)-setup\.exe$/\1/')
if [ "$(grep -c "product \"Velmor\", company \"Velmor Audio\", file version \"$version\" ($version.0), product version \"$version\"" \
        "$work/file-versions.txt")" -eq 5 ]; then
  pass "every shipped file names Velmor, Velmor Audio and version $version in its properties"
else
  fail "a shipped file lacks the product, company or version in its properties (above)"
fi
# A link field in the entry would have to lead somewhere; there is no page to lead to.
if grep -E 'URLInfoAbout|HelpLink|URLUpdateInfo' "$work/uninstall-key.txt"; then
  fail "the uninstall entry has a link field"
else
  pass "the uninstall entry has no link fields"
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
  # A first start in a new prefix sets the prefix up: on a busy machine that took over 30 s.
  wait_for_window Velmor 90 && sleep 2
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
    ls -la "$p/drive_c/users/"*/AppData/Roaming/Velmor/ 2>&1 | sed 's/^/    /' || true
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

echo "== 7. velmor-hostinfo.exe: bundles it can not load, --help, class IDs"
t=$(date +%s)
p="$work/prefix-hostinfo"
odd="$p/drive_c/odd"
mkdir -p "$odd/File.vst3.d" "$odd/Empty.vst3" "$odd/Folder.vst3/Contents/x86_64-win/Folder.vst3"
: >"$odd/File.vst3"
for name in Zero Text Linux X86; do mkdir -p "$odd/$name.vst3/Contents/x86_64-win"; done
: >"$odd/Zero.vst3/Contents/x86_64-win/Zero.vst3"
printf 'not a module\r\n' >"$odd/Text.vst3/Contents/x86_64-win/Text.vst3"
cp "$linux/Velmor_artefacts/Release/VST3/Velmor.vst3/Contents/x86_64-linux/Velmor.so" "$odd/Linux.vst3/Contents/x86_64-win/Linux.vst3"
# The Windows module with its machine set to 32-bit x86, as a 32-bit plug-in's module reads.
$py -c 'import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
struct.pack_into("<H", data, pe + 4, 0x14C)
open(sys.argv[2], "wb").write(data)' "$win/Velmor.vst3/Contents/x86_64-win/Velmor.vst3" "$odd/X86.vst3/Contents/x86_64-win/X86.vst3"
# bundle | the sentence velmor-hostinfo.exe must give (exit status 1)
cases=(
  'C:\odd\Missing.vst3|there is no VST3 bundle at C:\odd\Missing.vst3'
  'C:\odd\File.vst3|C:\odd\File.vst3 is a file, not a VST3 bundle (a bundle is a folder)'
  'C:\odd\Empty.vst3|the bundle has no module for this system: C:\odd\Empty.vst3\Contents\x86_64-win\Empty.vst3 is missing'
  'C:\odd\Folder.vst3|C:\odd\Folder.vst3\Contents\x86_64-win\Folder.vst3 is not a regular file'
  'C:\odd\Zero.vst3|C:\odd\Zero.vst3\Contents\x86_64-win\Zero.vst3 is not a 64-bit Windows module'
  'C:\odd\Text.vst3|C:\odd\Text.vst3\Contents\x86_64-win\Text.vst3 is not a 64-bit Windows module'
  'C:\odd\Linux.vst3|C:\odd\Linux.vst3\Contents\x86_64-win\Linux.vst3 is not a 64-bit Windows module'
  'C:\odd\X86.vst3|C:\odd\X86.vst3\Contents\x86_64-win\X86.vst3 is not a 64-bit Windows module'
)
odd_failures=0
for c in "${cases[@]}"; do
  bundle=${c%%|*}
  want="velmor-hostinfo: ${c#*|}"
  rc=0
  got=$(in_wine "$p" 60 "$win/velmor-hostinfo.exe" "$bundle" 2>&1 >/dev/null) || rc=$?
  got=${got//$'\r'/}
  if [ "$rc" -eq 1 ] && [ "$got" = "$want" ]; then
    echo "    $got"
  else
    echo "    $bundle: exit $rc, '$got' (wanted '$want')"; odd_failures=$((odd_failures + 1))
  fi
done
[ "$odd_failures" -eq 0 ] && pass "one sentence for each bundle velmor-hostinfo.exe can not load" \
  || fail "$odd_failures bundles without their sentence"

in_wine "$p" 60 "$win/velmor-hostinfo.exe" --help >"$work/hostinfo-help.txt" 2>&1 || true
if grep -qF '%CommonProgramFiles%\VST3' "$work/hostinfo-help.txt" && ! grep -q '/usr/\|~/.vst3' "$work/hostinfo-help.txt"; then
  pass "--help names the Windows folder hosts look in, and no Linux ones"
else
  cat "$work/hostinfo-help.txt"; fail "--help on Windows names the wrong folders"
fi

in_wine "$p" 60 "$win/velmor_class_id_probe.exe" >"$work/class-ids.txt" 2>&1 && ids_ok=1 || ids_ok=0
sed 's/^/    /' "$work/class-ids.txt"
grep -q '^Class: .*ABCDEF01C0DEF00D4D616E7556616469' "$work/hostinfo-windows.txt" || ids_ok=0
if [ "$ids_ok" -eq 1 ]; then
  pass "class IDs and the compatibility JSON (older classes listed) read back through the SDK's Windows parser ($(seconds "$t") s)"
else
  fail "class IDs are not in the SDK's Windows form"
fi

echo "== 8. Uninstalling and updating while Velmor runs or a host holds the plug-in"
t=$(date +%s)
new_prefix in-use
cp "$installer" "$p/drive_c/velmor-setup.exe"
in_wine "$p" 300 'C:\velmor-setup.exe' /S || fail "the installer exited with an error"
WINEPREFIX=$p timeout 120 wineserver -w
rm -f "$p/drive_c/velmor-setup.exe"
quiet=$(entry_value "$p" QuietUninstallString)
echo "  the entry's quiet uninstall command: $quiet"
installed_files() { (cd "$p/drive_c" && find "Program Files/Velmor" "Program Files/Common Files/VST3" -type f 2>/dev/null | LC_ALL=C sort); }
installed_files >"$work/in-use-installed.txt"
# Nothing may change while a file is held: every file stays, the entry stays, exit status 2.
expect_refused() {
  local what=$1 rc=0
  run_line "$p" 120 "$quiet" >/dev/null || rc=$?
  if [ "$rc" -eq 2 ] && diff -q "$work/in-use-installed.txt" <(installed_files) >/dev/null \
     && [ -n "$(entry_value "$p" DisplayName)" ]; then
    pass "silent uninstall while $what: exit status 2, every file and the entry kept"
  else
    diff "$work/in-use-installed.txt" <(installed_files) | sed 's/^/    /' || true
    fail "silent uninstall while $what: exit status $rc, entry '$(entry_value "$p" DisplayName)'"
  fi
}

WINEPREFIX=$p wine "$win/velmor_module_holder.exe" 'C:\Program Files\Common Files\VST3\Velmor.vst3\Contents\x86_64-win\Velmor.vst3' 120 \
  >"$work/holder.txt" 2>&1 &
holder=$!
for ((i = 0; i < 100; ++i)); do grep -q . "$work/holder.txt" 2>/dev/null && break; sleep 0.2; done
if grep -q '^loaded' "$work/holder.txt"; then
  expect_refused "a host holds the plug-in"
else
  cat "$work/holder.txt"; fail "the test host did not load the installed plug-in"
fi
kill -KILL "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

WINEPREFIX=$p wine 'C:\Program Files\Velmor\Velmor.exe' >"$work/in-use-velmor.log" 2>&1 &
pid=$!
if wait_for_window Velmor; then
  expect_refused "Velmor runs"
  # As Settings > Apps starts it (NSIS hands over to a copy of itself and returns at once):
  # the copy must end without removing anything either.
  WINEPREFIX=$p timeout 60 wine 'C:\Program Files\Velmor\Uninstall.exe' /S >/dev/null 2>&1 || true
  # The copy (%TEMP%\~nsu*.tmp\Un_A.exe) is a Wine process of this machine: wait for it to end.
  for ((i = 0; i < 150; ++i)); do
    pgrep -f 'Un_[A-Z]\.exe' >/dev/null || break
    sleep 0.2
  done
  if diff -q "$work/in-use-installed.txt" <(installed_files) >/dev/null && [ -n "$(entry_value "$p" DisplayName)" ]; then
    pass "the uninstaller started as Settings > Apps starts it keeps every file and the entry while Velmor runs"
  else
    fail "the uninstaller started as Settings > Apps starts it removed files while Velmor runs"
  fi
  cp "$installer" "$p/drive_c/velmor-setup.exe"
  rc=0
  in_wine "$p" 300 'C:\velmor-setup.exe' /S || rc=$?
  rm -f "$p/drive_c/velmor-setup.exe"
  if [ "$rc" -eq 2 ] && diff -q "$work/in-use-installed.txt" <(installed_files) >/dev/null; then
    pass "a silent update while Velmor runs ends with exit status 2 and changes nothing"
  else
    fail "a silent update while Velmor runs: exit status $rc"
  fi

  # As a user in Settings > Apps: past the confirmation page (Return presses "Uninstall") the
  # uninstaller asks to close Velmor; once it is closed, Retry (the default button) removes it all.
  # Not through a pipe: the copy the uninstaller hands over to would hold it open.
  WINEPREFIX=$p timeout 60 wine 'C:\Program Files\Velmor\Uninstall.exe' >/dev/null 2>&1 || true
  if page=$(x_window '^Velmor [0-9.]+ Uninstall $') && xdotool key --window "$page" Return \
     && box=$(x_window '^Velmor [0-9.]+ Uninstall$'); then
    sleep 1
    import -window root "$win/uninstall-in-use.png"
    pass "the uninstaller asks to close Velmor, Retry or Cancel (the screen: $win/uninstall-in-use.png)"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # Press Retry, then wait for the folder to go. A press can meet an X error (the window drawn
    # anew, or gone by then) though it was taken: the removal is the judge, and where it has not
    # begun the box is looked up again and pressed once more, a few times at most.
    for ((k = 0; k < 5; ++k)); do
      [ -n "$box" ] && { xdotool key --window "$box" Return 2>/dev/null || true; }
      for ((i = 0; i < 50; ++i)); do
        [ -e "$p/drive_c/Program Files/Velmor" ] || break
        sleep 0.2
      done
      [ -e "$p/drive_c/Program Files/Velmor" ] || break
      box=$(xdotool search --name '^Velmor [0-9.]+ Uninstall$' 2>/dev/null | tail -n 1) || box=""
    done
    sleep 1
    if [ ! -e "$p/drive_c/Program Files/Velmor" ] && [ ! -e "$p/drive_c/Program Files/Common Files/VST3/Velmor.vst3" ] \
       && [ -z "$(entry_value "$p" DisplayName)" ]; then
      pass "Velmor closed, Retry removes every file and the entry ($(seconds "$t") s)"
    else
      ls -R "$p/drive_c/Program Files/Velmor" 2>&1 | sed 's/^/    /' || true
      fail "Velmor closed, Retry left files or the entry"
    fi
  else
    xwininfo -root -tree | grep '"' | sed 's/^/    /' || true
    fail "the interactive uninstaller did not ask to close Velmor"
  fi
else
  cat "$work/in-use-velmor.log"; fail "the installed Velmor.exe shows no window"
fi
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
WINEPREFIX=$p wineserver -k 2>/dev/null || true

echo "== 9. Updating an installation in a folder of the user's"
t=$(date +%s)
new_prefix update
cp "$installer" "$p/drive_c/velmor-setup.exe"
chosen='C:\Audio Files\Vélmor Test'
chosen_unix="$p/drive_c/Audio Files/Vélmor Test"
# As the README writes it: /D= last, unquoted.
run_line "$p" 300 "C:\\velmor-setup.exe /S /D=$chosen" >/dev/null || fail "the install into $chosen exited with an error"
[ -f "$chosen_unix/Velmor.exe" ] || fail "not installed into $chosen"
rm -f "$chosen_unix/LICENSE.txt"
in_wine "$p" 300 'C:\velmor-setup.exe' /S || fail "the update exited with an error"
if [ -f "$chosen_unix/LICENSE.txt" ] && [ ! -e "$p/drive_c/Program Files/Velmor" ] && [ "$(entry_value "$p" InstallLocation)" = "$chosen" ]; then
  pass "an update without /D= goes to $chosen, where Velmor is installed"
else
  ls "$p/drive_c/Program Files" 2>&1 | sed 's/^/    /' || true
  fail "the update did not land in $chosen (entry: '$(entry_value "$p" InstallLocation)')"
fi
run_line "$p" 300 'C:\velmor-setup.exe /S /D=C:\Velmor Moved' >/dev/null || fail "the install into C:\\Velmor Moved exited with an error"
if [ -f "$p/drive_c/Velmor Moved/Velmor.exe" ] && [ ! -e "$chosen_unix" ] && [ "$(entry_value "$p" InstallLocation)" = 'C:\Velmor Moved' ]; then
  pass "installing into another folder moves Velmor there: the old folder is gone, the entry names the new one"
else
  ls -R "$chosen_unix" 2>&1 | sed 's/^/    /' || true
  fail "installing into another folder left the old copy or a wrong entry"
fi
rc=0
run_line "$p" 120 "$(entry_value "$p" QuietUninstallString)" >/dev/null || rc=$?
WINEPREFIX=$p timeout 120 wineboot -r >/dev/null 2>&1 || true
WINEPREFIX=$p timeout 120 wineserver -w
if [ "$rc" -eq 0 ] && [ ! -e "$p/drive_c/Velmor Moved" ] && [ -z "$(entry_value "$p" DisplayName)" ]; then
  pass "uninstalled from there ($(seconds "$t") s)"
else
  fail "the uninstall after moving: exit status $rc"
fi

echo "== 10. velmor-hostinfo.exe with bundles under Latin and Japanese folder names"
t=$(date +%s)
new_prefix unicode
unicode_failures=0
for folder in 'Vélmor Latin' 'ヴェルモア 日本語'; do
  mkdir -p "$p/drive_c/h/$folder"
  cp -r "$win/Velmor.vst3" "$p/drive_c/h/$folder/"
  in_wine "$p" 120 "$win/velmor-hostinfo.exe" "C:\\h\\$folder\\Velmor.vst3" >"$work/unicode.txt" 2>&1 || true
  if [ "$(head -n 1 "$work/unicode.txt")" = "Bundle:  C:\\h\\$folder\\Velmor.vst3" ] \
     && diff <(sed 1d "$work/hostinfo-linux.txt") <(sed 1d "$work/unicode.txt") >/dev/null; then
    echo "    $(head -n 1 "$work/unicode.txt")"
  else
    cat "$work/unicode.txt"; unicode_failures=$((unicode_failures + 1))
  fi
done
[ "$unicode_failures" -eq 0 ] && pass "both bundles load and show what the Linux bundle shows ($(seconds "$t") s)" \
  || fail "$unicode_failures bundles under non-ASCII names not loaded"

if [ "$failures" -ne 0 ]; then
  echo "== Windows checks: $failures failed"
  exit 1
fi
echo "== Windows checks passed"
