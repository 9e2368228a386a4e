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
# chooses it) and takes it out again at the end.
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

export WINEPREFIX=${WINEPREFIX:-$HOME/.snipwell-wine}
# A shortcut made under Wine would otherwise turn into a menu entry of the Linux desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
wine=("$src/scripts/wine-run.sh")
winpath() { local p=$1; echo "Z:${p//\//\\}"; }  # Wine's drive Z: is the Linux root
fail() { echo "installer test: $*" >&2; exit 1; }

work=$(mktemp -d)
undo=()  # commands that put the prefix back as it was, run at the end
cleanup() {
    local i
    for ((i = ${#undo[@]} - 1; i >= 0; i--)); do eval "${undo[i]}" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT

reg() { "${wine[@]}" reg "$@" 2>/dev/null | tr -d '\r'; }
# A key's values with those of its subkeys, one "key|name|type|data" line each.
values() {
    reg query "$1" /s | awk '/^HKEY_/ { key = $0; next }
        /^    / { sub(/^    /, ""); n = split($0, f, /    /)
                  print key "|" f[1] "|" f[2] "|" (n > 2 ? f[3] : "") }'
}
exists() { "${wine[@]}" reg query "$1" >/dev/null 2>&1; }
# Runs a command line as Windows reads it, unquoted spaces and all (the installer's /D= and
# the uninstaller's _?= take the rest of the line as a folder).
run_line() {
    printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$work/run.cmd"
    "${wine[@]}" cmd /c "$(winpath "$work/run.cmd")" >"$work/run.log" 2>&1 || { cat "$work/run.log"; return 1; }
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipwell'
application_key='HKLM\Software\Classes\Applications\snipwell.exe'
mp3_key='HKLM\Software\Classes\.mp3'
entry_key="$mp3_key\\OpenWithList\\snipwell.exe"
other_key="$mp3_key\\OpenWithList\\other-player.exe"
layout_key='HKCU\Software\Snipworks\Snipwell\snipwell\InstallerTest'

echo "== Windows installer: preparing the prefix"
"${wine[@]}" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix on first use
folders=$("${wine[@]}" cmd /c echo '%APPDATA%^|%ProgramData%' | tr -d '\r')
unix() { local p=${1#C:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
appdata=$(unix "${folders%|*}")
shortcut=$(unix "${folders#*|}")/Microsoft/Windows/Start\ Menu/Programs/Snipwell.lnk
[ -d "$appdata" ] || fail "no application-data folder $appdata"
[ ! -e "$shortcut" ] || fail "Snipwell is installed in $WINEPREFIX already ($shortcut)"

# The user's settings file, as the program leaves it (one of the test's own when there is none).
config=$appdata/Snipwell/Config.ini
if [ ! -e "$config" ]; then
    [ -d "$appdata/Snipwell" ] || undo+=("rmdir '$appdata/Snipwell'")
    mkdir -p "$appdata/Snipwell"
    printf '[OUTPUT]\r\nLength=60\r\n' >"$config"
    undo+=("rm -f '$config'")
fi
config_sum=$(md5sum <"$config")
# A value of the window layout's.
exists 'HKCU\Software\Snipworks' || undo+=("reg delete 'HKCU\\Software\\Snipworks' /f")
reg add "$layout_key" /v Kept /t REG_BINARY /d 0102030405 /f >/dev/null
undo+=("reg delete '$layout_key' /f")
# The .mp3 type with a default program and another program's "Open with" entry.
exists "$mp3_key" || undo+=("reg delete '$mp3_key' /f")
if [ -z "$(reg query 'HKCR\.mp3' /ve | awk -F'    ' '/\(Default\)/ { print $4 }')" ]; then
    reg add "$mp3_key" /ve /d Snipwell.TestPlayer.mp3 /f >/dev/null
    undo+=("reg delete '$mp3_key' /ve /f")
fi
mp3_default=$(reg query 'HKCR\.mp3' /ve)
exists "$other_key" || undo+=("reg delete '$other_key' /f")
reg add "$other_key" /f >/dev/null

echo "== Windows installer: silent install"
target=$work/Program\ Files/Snipwell  # a space in the path, as in the real one
target_win=$(winpath "$target")
# Should a check fail, the uninstaller still takes Snipwell out of the prefix.
undo+=("[ ! -e '$target/uninstall.exe' ] || run_line '\"$target_win\\uninstall.exe\" /S _?=$target_win'")
run_line "\"$(winpath "$setup")\" /S /D=$target_win" || fail "the installer failed ($?)"

mkdir "$work/zip"
unzip -q "$zipfile" -d "$work/zip"
[ "$(ls "$work/zip")" = "$name" ] || fail "the zip holds more than the folder $name"
[ -f "$target/uninstall.exe" ] || fail "no uninstall.exe in $target"
diff -r -x uninstall.exe "$work/zip/$name" "$target" || fail "the installed files differ from the zip's"
echo "installed: $(find "$target" -type f | wc -l) files"

[ -f "$shortcut" ] || fail "no Start menu shortcut $shortcut"
# The program's path is in the link as UTF-16 text (its icon; the target is a list of items).
strings -el "$shortcut" | grep -qiF "$target_win\\snipwell.exe" ||
    { strings -el "$shortcut"; fail "the shortcut does not start $target_win\\snipwell.exe"; }

values "$uninstall_key" >"$work/uninstall.txt"
values "$application_key" >"$work/application.txt"
values "$entry_key" >"$work/entry.txt"
expected() {  # <key> then "name|type|data"...
    local key=$1 value
    shift
    for value; do printf '%s\n' "$key|$value"; done
}
{
    expected "HKEY_LOCAL_MACHINE${uninstall_key#HKLM}" "DisplayName|REG_SZ|Snipwell" \
        "DisplayVersion|REG_SZ|$version" "Publisher|REG_SZ|Snipworks" \
        "UninstallString|REG_SZ|\"$target_win\\uninstall.exe\"" \
        "QuietUninstallString|REG_SZ|\"$target_win\\uninstall.exe\" /S" \
        "InstallLocation|REG_SZ|$target_win" "DisplayIcon|REG_SZ|$target_win\\snipwell.exe,0" \
        "NoModify|REG_DWORD|0x1" "NoRepair|REG_DWORD|0x1"
    expected "HKEY_LOCAL_MACHINE${application_key#HKLM}" "FriendlyAppName|REG_SZ|Snipwell"
    expected "HKEY_LOCAL_MACHINE${application_key#HKLM}\\shell\\open\\command" \
        "(Default)|REG_SZ|\"$target_win\\snipwell.exe\" \"%1\""
    expected "HKEY_LOCAL_MACHINE${application_key#HKLM}\\SupportedTypes" ".mp3|REG_SZ|"
    expected "HKEY_LOCAL_MACHINE${entry_key#HKLM}" "(Default)|REG_SZ|"
} >"$work/expected.txt"
cat "$work/uninstall.txt" "$work/application.txt" "$work/entry.txt" >"$work/written.txt"
missing=$(grep -vxFf "$work/written.txt" "$work/expected.txt" || true)
[ -z "$missing" ] || { cat "$work/written.txt"; fail "registry values missing or wrong:"$'\n'"$missing"; }
size=$(awk -F'|' '$2 == "EstimatedSize" && $3 == "REG_DWORD" { print $4 }' "$work/uninstall.txt")
[ -n "$size" ] && [ $((size)) -ge $(find "$work/zip" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s / 2048 }') ] ||
    fail "EstimatedSize '$size' does not measure the installed files"
[ "$(reg query 'HKCR\.mp3' /ve)" = "$mp3_default" ] || fail "the installer changed the default program of .mp3"
echo "registry: Add/Remove Programs, Open with for .mp3; the .mp3 default kept"

echo "== Windows installer: silent uninstall"
# _?= runs the uninstaller in place, so that it returns when it is done; the running
# uninstaller stays behind then (it cannot delete itself).
run_line "\"$target_win\\uninstall.exe\" /S _?=$target_win" || fail "the uninstaller failed ($?)"
left=$(cd "$target" && find . -mindepth 1 | sort)
[ "$left" = ./uninstall.exe ] || fail "the uninstaller left behind:"$'\n'"$left"
rm "$target/uninstall.exe"
[ ! -e "$shortcut" ] || fail "the Start menu shortcut is left"
for key in "$uninstall_key" "$application_key" "$entry_key"; do
    ! exists "$key" || fail "the uninstaller left $key"
done
[ "$(reg query 'HKCR\.mp3' /ve)" = "$mp3_default" ] || fail "the uninstaller changed the default program of .mp3"
exists "$other_key" || fail "the uninstaller removed another program's Open with entry"
[ "$(md5sum <"$config")" = "$config_sum" ] || fail "the uninstaller changed or removed $config"
reg query "$layout_key" /v Kept | grep -q 0102030405 || fail "the uninstaller removed the window layout"
echo "Windows installer tests passed."
