#!/usr/bin/env bash
# Tests the Windows installer under Wine: a silent install into a folder of its own holds
# exactly the zip's files (and the uninstaller), writes its "Open with" and Add/Remove
# Programs entries and the Start menu shortcut, and leaves the default program of .mp3 as it
# was; the silent uninstall then removes every one of them again, while the user's settings
# (%APPDATA%\Snipwell\Config.ini), window layout (HKCU\Software\Snipworks\Snipwell) and
# another program's "Open with" entry for .mp3 stay.
#
# usage: scripts/test-windows-installer.sh <output folder> <version>
# (scripts/pack-windows.sh makes both packages in the output folder.)
#
# The test puts what it needs into the Wine prefix (WINEPREFIX, as scripts/wine-run.sh
# chooses it) and takes it out again at the end. Each Wine start costs time: the registry is
# read and written by batch files, several commands to a start.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
    echo "usage: $0 <output folder> <version>" >&2
    exit 2
fi
out=$(realpath "$1")
version=$2
name=snipwell-$version-windows-x64
setup=$out/$name-setup.exe
zipfile=$out/$name.zip
for f in "$setup" "$zipfile"; do
    [ -f "$f" ] || { echo "no $f (scripts/pack-windows.sh)" >&2; exit 1; }
done

for tool in unzip strings md5sum; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

export WINEPREFIX=${WINEPREFIX:-$HOME/.snipwell-wine}
# A shortcut made under Wine would otherwise turn into a menu entry of the Linux desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
wine=("$src/scripts/wine-run.sh")
winpath() { local p=$1; echo "Z:${p//\//\\}"; }  # Wine's drive Z: is the Linux root
fail() { echo "installer test: $*" >&2; exit 1; }

work=$(mktemp -d)
# Runs command lines in one batch file, as Windows reads them: unquoted spaces and all (the
# installer's /D= and the uninstaller's _?= take the rest of the line as a folder). Prints
# their output; the status is the last command's.
batch() {
    { echo '@echo off'; printf '%s\n' "$@"; echo 'exit /b %errorlevel%'; } | sed 's/$/\r/' >"$work/run.cmd"
    "${wine[@]}" cmd /c "$(winpath "$work/run.cmd")" 2>"$work/run.err" | tr -d '\r'
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipwell'
application_key='HKLM\Software\Classes\Applications\snipwell.exe'
mp3_key='HKLM\Software\Classes\.mp3'
entry_key="$mp3_key\\OpenWithList\\snipwell.exe"
other_key="$mp3_key\\OpenWithList\\other-player.exe"
layout_key='HKCU\Software\Snipworks\Snipwell\snipwell\InstallerTest'
# Command lines that print "<key>: yes" for each key that exists (Wine's cmd runs the right
# side of "&&" after a failed command whose output is redirected).
exists_lines() {
    local key
    for key; do printf '%s\n' "reg query \"$key\" >nul 2>&1" "if not errorlevel 1 echo $key: yes"; done
}

# What the test adds to the prefix goes again at the end (Windows command lines, run
# backwards), and so does what a failed run leaves of Snipwell.
undo=()
installed=0 passed=0
cleanup() {
    if [ "$installed" = 1 ] && [ "$passed" = 0 ]; then
        [ ! -e "$target/uninstall.exe" ] || batch "\"$target_win\\uninstall.exe\" /S _?=$target_win" >/dev/null || true
        rm -f "$shortcut"
        undo+=("reg delete \"$uninstall_key\" /f" "reg delete \"$application_key\" /f" "reg delete \"$entry_key\" /f")
    fi
    local lines=() i
    for ((i = ${#undo[@]} - 1; i >= 0; i--)); do lines+=("${undo[i]} >nul 2>&1"); done
    [ ${#lines[@]} -eq 0 ] || batch "${lines[@]}" >/dev/null || true
    [ -z "${made_config:-}" ] || rm -f "$config"
    [ -z "${made_folder:-}" ] || rmdir "$appdata/Snipwell" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== Windows installer: preparing the prefix"
"${wine[@]}" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix on first use
batch 'echo APPDATA=%APPDATA%' 'echo PROGRAMDATA=%ProgramData%' \
    "$(exists_lines 'HKCU\Software\Snipworks' "$mp3_key" "$other_key" "$uninstall_key")" \
    'reg query HKCR\.mp3 /ve' >"$work/before.txt" || true
unix() { local p=${1#C:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
appdata=$(unix "$(sed -n 's/^APPDATA=//p' "$work/before.txt")")
shortcut=$(unix "$(sed -n 's/^PROGRAMDATA=//p' "$work/before.txt")")/Microsoft/Windows/Start\ Menu/Programs/Snipwell.lnk
had() { grep -qxF "$1: yes" "$work/before.txt"; }
[ -d "$appdata" ] || { cat "$work/before.txt" "$work/run.err"; fail "no application-data folder $appdata"; }
if [ -e "$shortcut" ] || had "$uninstall_key"; then
    fail "Snipwell is installed in $WINEPREFIX already: uninstall it first"
fi

# The user's settings file, as the program leaves it (one of the test's own when there is none).
config=$appdata/Snipwell/Config.ini
if [ ! -e "$config" ]; then
    [ -d "$appdata/Snipwell" ] || made_folder=1
    mkdir -p "$appdata/Snipwell"
    printf '[OUTPUT]\r\nLength=60\r\n' >"$config"
    made_config=1
fi
config_sum=$(md5sum <"$config")
# A value of the window layout's, a default program of .mp3 and another program's "Open with"
# entry for it.
prepare=("reg add \"$layout_key\" /v Kept /t REG_BINARY /d 0102030405 /f")
had 'HKCU\Software\Snipworks' || undo+=('reg delete HKCU\Software\Snipworks /f')
undo+=("reg delete \"$layout_key\" /f")
had "$mp3_key" || undo+=("reg delete \"$mp3_key\" /f")
if ! grep -q '^    (Default)    REG_SZ    [^ ]' "$work/before.txt"; then
    prepare+=("reg add \"$mp3_key\" /ve /d Snipwell.TestPlayer.mp3 /f")
    undo+=("reg delete \"$mp3_key\" /ve /f")
fi
had "$other_key" || undo+=("reg delete \"$other_key\" /f")
prepare+=("reg add \"$other_key\" /f" 'reg query HKCR\.mp3 /ve')
mp3_default=$(batch "${prepare[@]}" | grep '(Default)') || { cat "$work/run.err"; fail "could not prepare the registry"; }

echo "== Windows installer: silent install"
target=$work/Program\ Files/Snipwell  # a space in the path, as in the real one
target_win=$(winpath "$target")
installed=1
batch "\"$(winpath "$setup")\" /S /D=$target_win" >"$work/install.log" ||
    { cat "$work/install.log" "$work/run.err"; fail "the installer failed"; }

mkdir "$work/zip"
unzip -q "$zipfile" -d "$work/zip"
[ "$(ls "$work/zip")" = "$name" ] || fail "the zip holds more than the folder $name"
[ -f "$target/uninstall.exe" ] || fail "no uninstall.exe in $target"
diff -r -x uninstall.exe "$work/zip/$name" "$target" || fail "the installed files differ from the zip's"
echo "installed: $(find "$target" -type f | wc -l) files"

# The installed programs start with what was installed beside them (Wine looks for DLLs in
# the program's folder and its own system folder only), and are of the packages' version.
for program in snipwell snipwell-cli; do
    said=$("${wine[@]}" "$target/$program.exe" --version 2>"$work/run.err" | tr -d '\r') ||
        { cat "$work/run.err"; fail "the installed $program.exe does not start"; }
    [ "$said" = "$program $version" ] || fail "the installed $program.exe says '$said', not '$program $version'"
done

[ -f "$shortcut" ] || fail "no Start menu shortcut $shortcut"
# The program's path is in the link as UTF-16 text (its icon; the target is a list of items).
strings -el "$shortcut" | grep -qiF "$target_win\\snipwell.exe" ||
    { strings -el "$shortcut"; fail "the shortcut does not name $target_win\\snipwell.exe"; }

# Every value under the keys, one "key|name|type|data" line each.
batch "reg query \"$uninstall_key\" /s" "reg query \"$application_key\" /s" "reg query \"$entry_key\" /s" \
    'reg query HKCR\.mp3 /ve' >"$work/query.txt" || true
awk '/^HKEY_/ { key = $0; next }
     /^    / { sub(/^    /, ""); n = split($0, f, /    /)
               print key "|" f[1] "|" f[2] "|" (n > 2 ? f[3] : "") }' "$work/query.txt" >"$work/written.txt"
expected() {  # <key> then "name|type|data"...
    local key=HKEY_LOCAL_MACHINE${1#HKLM} value
    shift
    for value; do printf '%s\n' "$key|$value"; done
}
{
    expected "$uninstall_key" "DisplayName|REG_SZ|Snipwell" \
        "DisplayVersion|REG_SZ|$version" "Publisher|REG_SZ|Snipworks" \
        "UninstallString|REG_SZ|\"$target_win\\uninstall.exe\"" \
        "QuietUninstallString|REG_SZ|\"$target_win\\uninstall.exe\" /S" \
        "InstallLocation|REG_SZ|$target_win" "DisplayIcon|REG_SZ|$target_win\\snipwell.exe,0" \
        "NoModify|REG_DWORD|0x1" "NoRepair|REG_DWORD|0x1"
    expected "$application_key" "FriendlyAppName|REG_SZ|Snipwell"
    expected "$application_key\\shell\\open\\command" "(Default)|REG_SZ|\"$target_win\\snipwell.exe\" \"%1\""
    expected "$application_key\\SupportedTypes" ".mp3|REG_SZ|"
    expected "$entry_key" "(Default)|REG_SZ|"
} >"$work/expected.txt"
missing=$(grep -vxFf "$work/written.txt" "$work/expected.txt" || true)
[ -z "$missing" ] || { cat "$work/query.txt"; fail "registry values missing or wrong:"$'\n'"$missing"; }
size=$(awk -F'|' '$2 == "EstimatedSize" && $3 == "REG_DWORD" { print $4 }' "$work/written.txt")
half=$(find "$work/zip" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s / 2048 }')
[ -n "$size" ] && [ $((size)) -ge "$half" ] || fail "EstimatedSize '$size' does not measure the installed files"
[ "$(grep '(Default)' "$work/query.txt" | tail -n 1)" = "$mp3_default" ] ||
    fail "the installer changed the default program of .mp3"
echo "registry: Add/Remove Programs, Open with for .mp3; the .mp3 default kept"

echo "== Windows installer: silent uninstall"
# _?= runs the uninstaller in place, so that it returns when it is done; the running
# uninstaller stays behind then (it cannot delete itself).
batch "\"$target_win\\uninstall.exe\" /S _?=$target_win" >"$work/uninstall.log" ||
    { cat "$work/uninstall.log" "$work/run.err"; fail "the uninstaller failed"; }
left=$(cd "$target" && find . -mindepth 1 | sort)
[ "$left" = ./uninstall.exe ] || fail "the uninstaller left behind:"$'\n'"$left"
rm "$target/uninstall.exe"
[ ! -e "$shortcut" ] || fail "the Start menu shortcut is left"
batch "$(exists_lines "$uninstall_key" "$application_key" "$entry_key" "$other_key")" \
    "reg query \"$layout_key\" /v Kept" 'reg query HKCR\.mp3 /ve' >"$work/after.txt" || true
for key in "$uninstall_key" "$application_key" "$entry_key"; do
    ! grep -qxF "$key: yes" "$work/after.txt" || fail "the uninstaller left $key"
done
[ "$(grep '(Default)' "$work/after.txt")" = "$mp3_default" ] ||
    fail "the uninstaller changed the default program of .mp3"
grep -qxF "$other_key: yes" "$work/after.txt" || fail "the uninstaller removed another program's Open with entry"
[ "$(md5sum <"$config")" = "$config_sum" ] || fail "the uninstaller changed or removed $config"
grep -q 'Kept    REG_BINARY    0102030405' "$work/after.txt" || fail "the uninstaller removed the window layout"
passed=1
echo "Windows installer tests passed."
