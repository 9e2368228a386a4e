#!/usr/bin/env bash
# Tests the Windows build under Wine: the test suites (the window program's on Qt's offscreen
# platform), snipwell-cli.exe --demo, a split of an MP3 whose name is not ASCII, which must give
# the same sections with the same sample counts as the Linux build's snipwell-cli, the
# installer (scripts/test-windows-installer.sh) and the installed window program driven on a
# virtual X display (scripts/test-windows-gui.sh).
#
# usage: scripts/test-windows.sh <Windows build folder> <Linux build folder>
# (scripts/build-windows.sh makes the first; the second needs bin/snipwell-cli.)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
bin=$win/snipwell/bin
export WINEPREFIX=${WINEPREFIX:-$win/wine}
# Wine turns Linux file names into Windows ones in the locale's character set: without a
# UTF-8 locale (a bare CI environment has none) a non-ASCII name cannot be found.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
esac
wine=("$src/scripts/wine-run.sh")
winpath() { local p=$1; echo "Z:${p//\//\\}"; }  # Wine's drive Z: is the Linux root

echo "== Windows: starting Wine"
"${wine[@]}" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix on first use

echo "== Windows: the test suites under Wine"
(cd "$win/snipwell" && ctest --output-on-failure -j "${SNIPWELL_JOBS:-$(nproc)}")
# What Windows leaves out, and why (GoogleTest's skip messages).
echo "-- skipped under Wine:"
awk '/: Skipped$/ { getline reason; getline name
                    sub(/^\[  SKIPPED \] /, "", name); sub(/ \([0-9]+ ms\)$/, "", name)
                    print "   " name ": " reason }' "$win/snipwell/Testing/Temporary/LastTest.log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== Windows: snipwell-cli.exe --demo"
"${wine[@]}" "$bin/snipwell-cli.exe" --demo -l 60 -o "$(winpath "$work/demo")" >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log"; echo "snipwell-cli.exe --demo failed" >&2; exit 1; }
grep -q "Finished cutting, all done." "$work/demo.log" ||
    { cat "$work/demo.log"; echo "the demo did not finish" >&2; exit 1; }
demo_sections=$(find "$work/demo" -name '*Section*.mp3' | wc -l)
# 3 min 20 s in sections of a minute: three full ones and 20 s.
[ "$demo_sections" -eq 4 ] || { cat "$work/demo.log"; echo "the demo wrote $demo_sections sections" >&2; exit 1; }
echo "demo: $demo_sections sections"

echo "== Windows: a file with a non-ASCII name cut as on Linux"
name="Ünïcødé – Мелодия ♪ 曲"
sox -q -n -r 44100 -c 2 -b 16 "$work/source.wav" synth 125 sine 440 sine 660 gain -3
lame --quiet -b 160 "$work/source.wav" "$work/$name.mp3"
"$linux/bin/snipwell-cli" -q -l 50 -o "$work/linux" "$work/$name.mp3"
"${wine[@]}" "$bin/snipwell-cli.exe" -l 50 -o "$(winpath "$work/windows")" "$(winpath "$work/$name.mp3")" >"$work/win.log" 2>&1 ||
    { cat "$work/win.log"; echo "snipwell-cli.exe failed on $name.mp3" >&2; exit 1; }
# The console shows the name as it is.
grep -qF "$name" "$work/win.log" || { cat "$work/win.log"; echo "the log lost the file's name" >&2; exit 1; }
counts() {  # <folder>: "<file> <samples>" per section, samples from a gapless decode
    (cd "$1" && for f in *.mp3; do
        echo "$f $(mpg123 -q -s "$f" 2>/dev/null | wc -c)"
    done)
}
counts "$work/linux" >"$work/linux.txt"
counts "$work/windows" >"$work/windows.txt"
cat "$work/windows.txt"
[ "$(wc -l <"$work/linux.txt")" -eq 3 ] || { echo "expected 3 sections on Linux" >&2; exit 1; }
diff "$work/linux.txt" "$work/windows.txt" ||
    { echo "the Windows build cut differently from the Linux build" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/snipwell/CMakeCache.txt")
echo "== Windows: the installer"
"$src/scripts/test-windows-installer.sh" "$win" "$version"
echo "== Windows: the installed window program"
"$src/scripts/test-windows-gui.sh" "$win/snipwell-$version-windows-x64-setup.exe" "$bin/window_driver.exe" "$linux"
echo "Windows tests passed."
