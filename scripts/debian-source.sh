# Sourced by the Windows build scripts: Debian's source packages, the one way this project gets
# the third-party sources it cross-builds.
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# Adds a deb-src entry beside the configured deb one when apt has none.
ensure_deb_src() {
    # grep -c reads to the end: with pipefail, -q would fail the pipe by closing it early.
    if apt-cache showsrc mpg123 2>/dev/null | grep -c "^Package: mpg123" >/dev/null; then return; fi
    echo "== adding a deb-src entry for Debian's source packages" >&2
    local list=/etc/apt/sources.list.d/snipwell-deb-src.sources
    sed -n 's/^Types: deb$/Types: deb-src/; p' /etc/apt/sources.list.d/debian.sources |
        "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -qq
}

# Unpacks the upstream tarball of Debian's source package <name> into <dir>, downloading it
# into <download dir> first when it is not there, and applies our fixes to it
# (scripts/patches/<name>-*.patch, each explained in its file). Only the .orig tarball is
# used: some of the packages' other files are missing from the archive, and the Debian patches
# are not needed.
fetch_source() {  # <name> <dir> <download dir>
    local name=$1 dir=$2 download=$3
    rm -rf "$dir" && mkdir -p "$dir" "$download"
    if ! ls "$download/${name}_"*.orig.tar.* >/dev/null 2>&1; then
        (cd "$download" && apt-get source --download-only "$name" >/dev/null 2>&1 || true)
    fi
    local tarball
    tarball=$(ls "$download/${name}_"*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1)
    [ -n "$tarball" ] || { echo "could not download the source package of $name" >&2; exit 1; }
    tar -xf "$tarball" -C "$dir" --strip-components=1
    local patch
    for patch in "$(dirname "${BASH_SOURCE[0]}")/patches/$name"-*.patch; do
        [ -e "$patch" ] || continue
        patch -d "$dir" -p1 --quiet <"$patch" || { echo "$patch does not apply" >&2; exit 1; }
    done
}
