#!/usr/bin/env bash
# Builds the Debian package in a configured and built build folder and checks it: lintian
# finds no errors, the control fields are there, the desktop entry and the AppStream metadata
# validate, and the package's files, unpacked into a scratch folder, cut the demonstration
# file with their own encoder library.
#   packaging/check_package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
fail() { echo "check_package: $*" >&2; exit 1; }

cd "$build"
rm -f snipwell_*.deb
cpack -G DEB >/dev/null
debs=(snipwell_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no snipwell_<version>_amd64.deb"
deb=$build/${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends

for field in Section Maintainer Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control file has no $field"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libmpg123-0 libsox3 libmp3lame0 libc6; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

echo "== lintian"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || fail "lintian found errors"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root/usr

echo "== desktop entry, metadata, icons"
desktop=("$root"/share/applications/*.desktop)
[ ${#desktop[@]} -eq 1 ] || fail "expected one desktop file"
desktop-file-validate "${desktop[0]}"
grep -qx 'Exec=snipwell %F' "${desktop[0]}" || fail "the desktop entry does not take files"
id=$(basename "${desktop[0]}" .desktop)
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not name $id.desktop"
[ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 48 256; do
    file -b "$root/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
        fail "no $size px icon"
done
[ -f "$root/share/man/man1/snipwell-cli.1.gz" ] || fail "no manual page for snipwell-cli"
[ -f "$root/share/bash-completion/completions/snipwell-cli" ] || fail "no bash completion"

echo "== the unpacked program cuts the demonstration file"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config TMPDIR=$scratch/tmp
mkdir -p "$HOME" "$TMPDIR"
"$root/bin/snipwell-cli" --demo -q -o "$scratch/out" || fail "snipwell-cli --demo failed"
ls "$scratch"/out/*Section*.mp3 >/dev/null 2>&1 || fail "the demonstration made no sections"
# The library it used was the package's own: without it, the demonstration cannot run.
rm "$root/lib/snipwell/lame_enc.so"
if "$root/bin/snipwell-cli" --demo -q -o "$scratch/out2" 2>/dev/null; then
    fail "snipwell-cli ran without the package's encoder library"
fi
echo "Package checks passed: $deb"
