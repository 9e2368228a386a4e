#!/usr/bin/env bash
# The installed window program under Wine, driven as a user would drive it, on a virtual X
# display with Qt's windows platform: `snipwell.exe FILE.mp3` shows its main window with the
# file listed, a second start hands its file (a name in three scripts) over to the first, Cut
# All (F3) writes the sections of both with the same sample counts as the Linux build, Escape
# closes the finished progress window, closing the main window ends the program with exit code
# 1 and leaves the list's layout in the registry, and the end of a Windows session saves the
# settings and the layout. The program is installed silently for the test into a Wine prefix of
# its own (made anew each time: an empty registry), and uninstalled at the end.
#
# usage: scripts/test-windows-gui.sh <setup.exe> <window_driver.exe> <Linux build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
setup=$(realpath "$1")
driver=$(realpath "$2")
linux=$(realpath "$3")
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf8*) ;;
    *) export LC_ALL=C.UTF-8 ;;  # Wine needs it for the names that are not ASCII
esac
wine=("$src/scripts/wine-run.sh")
drive() { "${wine[@]}" "$driver" "$@"; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }  # Wine's drive Z: is the Linux root
fail() { echo "test-windows-gui: $*" >&2; drive list >&2 || true; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/wine
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"  # no Linux menu entries
cleanup() {
    "${wine[@]}" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== installing silently"
"${wine[@]}" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
"${wine[@]}" "$setup" /S >"$work/setup.log" 2>&1 || fail "the installer failed: $(cat "$work/setup.log")"
programs=$("${wine[@]}" cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')
exe="$programs\Snipwell\snipwell.exe"
[ -f "$("${wine[@]}" winepath -u "$exe" 2>/dev/null | tr -d '\r')" ] || fail "no $exe after the install"

# Two sources: a plain name and a name in three scripts, and the settings they are cut with.
first="Erste Aufnahme.mp3"
second="Вторая пьеса ♪ 二.mp3"
sox -q -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 125 sine 440 sine 660 gain -3
sox -q -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 75 sine 330 sine 550 gain -3
mkdir -p "$work/in" "$work/out" "$work/linux"
lame --quiet -b 160 "$work/a.wav" "$work/in/$first"
lame --quiet -b 128 "$work/b.wav" "$work/in/$second"
appdata=$("${wine[@]}" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
config=$("${wine[@]}" winepath -u "$appdata\\Snipwell" 2>/dev/null | tr -d '\r')
mkdir -p "$config"
printf '[OUTPUT]\r\nLength=50\r\nDesDir=%s\\\r\n' "$(winpath "$work/out")" >"$config/Config.ini"
"$linux/bin/snipwell-cli" -q -l 50 -o "$work/linux" "$work/in/$first" "$work/in/$second"

echo "== the main window with its file"
"${wine[@]}" "$exe" "$(winpath "$work/in/$first")" >"$work/first.log" 2>&1 &
first_pid=$!
drive wait "Snipwell" 90 >/dev/null || fail "the main window did not open"

echo "== a second start hands its file over"
timeout 60 "${wine[@]}" "$exe" "$(winpath "$work/in/$second")" >"$work/second.log" 2>&1 ||
    fail "the second start did not end by itself: $(cat "$work/second.log")"
sleep 3  # the first instance lists the file it was handed
drive wait "Snipwell" 30 >/dev/null || fail "the main window is gone after the hand-over"

echo "== Cut All (F3)"
drive key "Snipwell" F3 >/dev/null || fail "F3 did not reach the main window"
drive wait "Finished Cutting" 180 >/dev/null || fail "the cut did not finish"
drive key "Finished Cutting" Escape >/dev/null
drive gone "Finished Cutting" 30 || fail "Escape did not close the finished progress window"
counts() {  # <folder>: "<file> <samples>" per section, from a gapless decode
    (cd "$1" && for f in *.mp3; do echo "$f $(mpg123 -q -s "$f" 2>/dev/null | wc -c)"; done)
}
counts "$work/linux" >"$work/linux.txt"
counts "$work/out" >"$work/windows.txt"
cat "$work/windows.txt"
[ "$(wc -l <"$work/linux.txt")" -eq 5 ] || fail "expected 5 sections from the Linux build"
diff "$work/linux.txt" "$work/windows.txt" || fail "the window program cut differently from the Linux build"

echo "== closing the main window"
drive close "Snipwell" >/dev/null
rc=0
wait "$first_pid" || rc=$?
[ "$rc" -eq 1 ] || fail "the program ended with exit code $rc after its main window closed (1 expected)"
key='HKCU\Software\Snipworks\Snipwell\snipwell'
"${wine[@]}" reg query "$key\\FileList" /v Column >/dev/null 2>&1 ||
    fail "no list layout in the registry after the close"

echo "== the end of the Windows session saves the settings and the layout"
"${wine[@]}" reg delete "$key\\FileList" /f >/dev/null 2>&1
rm -f "$config/Config.ini"
"${wine[@]}" "$exe" >"$work/third.log" 2>&1 &
third_pid=$!
drive wait "Snipwell" 60 >/dev/null || fail "the main window did not open again"
drive end-session "Snipwell" || fail "the program refused or missed the end of the session"
wait "$third_pid" || true
[ -f "$config/Config.ini" ] || fail "the session's end did not save Config.ini"
"${wine[@]}" reg query "$key\\FileList" /v Column >/dev/null 2>&1 ||
    fail "the session's end did not save the list's layout"

echo "== uninstalling silently"
# _?= makes the uninstaller work in place and return when it is done; it stays behind itself.
printf '@"%s\\Snipwell\\uninstall.exe" /S _?=%s\\Snipwell\r\n' "$programs" "$programs" >"$work/uninstall.cmd"
"${wine[@]}" cmd /c "$(winpath "$work/uninstall.cmd")" >/dev/null 2>&1 || fail "the uninstaller failed"
installed=$("${wine[@]}" winepath -u "$programs\\Snipwell" 2>/dev/null | tr -d '\r')
[ "$(ls "$installed")" = uninstall.exe ] || fail "the uninstaller left: $(ls "$installed")"
echo "Windows window program: passed."
