#!/usr/bin/env bash
# Cross-builds qtbase for 64-bit Windows (mingw-w64, posix threads) from Debian's source
# package of the host's Qt version: Core, Gui, Widgets, Network (local sockets, for the
# single-instance hand-over) and Test, with the windows, offscreen and minimal platform plugins
# and the Windows styles. The prefix goes into a cache outside the checkout, keyed by the Qt
# version, the recipe below and the compiler's version, so every clone on the machine reuses it.
#
# usage: scripts/build-windows-qt.sh        prints the prefix (building it first when needed)
#
# The build takes about half an hour on 2 cores; ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
host=x86_64-w64-mingw32
jobs=${SNIPWELL_JOBS:-$(nproc)}
version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[+-].*//')
# Bump when the configuration below changes: the cache is rebuilt then.
recipe=3

cache=$(realpath -m "${SNIPWELL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snipwell}")
root=$cache/windows-qt-$version-r$recipe-gcc$($host-gcc-posix -dumpfullversion)
prefix=$root/prefix
mkdir -p "$cache"
exec 9>"$root.lock"
flock 9  # one build at a time on the machine; a second waits and then reuses it
if [ "$(cat "$root/.built" 2>/dev/null)" = "$recipe" ]; then
    echo "$prefix"
    exit 0
fi

{
echo "== qtbase $version for Windows (cached in $root)"
. "$src/scripts/debian-source.sh"
ensure_deb_src
# A failed build leaves its log; the download is kept for the next try.
rm -rf "$root/qtbase" "$root/build" "$root/wine" "$prefix" && mkdir -p "$root/download"
fetch_source qt6-base "$root/qtbase" "$root/download"  # with scripts/patches/qt6-base-*.patch
(cd "$root/download" && apt-get download libwine-dev >/dev/null 2>&1) ||
    { echo "could not download libwine-dev (for the Wintab headers)" >&2; exit 1; }

# The source package leaves out the Wintab headers of the windows plugin (tablet input);
# Wine's are the same interface. They use three of Wine's own macros, defined here.
dpkg-deb -x "$root/download/"libwine-dev_*.deb "$root/wine"
wintab=$root/qtbase/src/3rdparty/wintab
mkdir -p "$wintab"
for h in wintab.h pktdef.h; do
    found=$(find "$root/wine" -name "$h" | head -n1)
    [ -n "$found" ] || { echo "libwine-dev has no $h" >&2; exit 1; }
    {
        echo '#pragma once'
        echo '#ifndef API'
        echo '#define API WINAPI'
        echo '#endif'
        echo '#ifndef WINELIB_NAME_AW'
        echo '#define WINELIB_NAME_AW(func) func##W'
        echo '#endif'
        echo '#ifndef DECL_WINELIB_TYPE_AW'
        echo '#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;'
        echo '#endif'
        cat "$found"
    } >"$wintab/$h"
done

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DQT_USE_CCACHE=ON)  # Qt sets its compiler launcher itself
    # Qt compiles with precompiled headers, which ccache takes only with these.
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    # Paths relative to the build, so a later recipe's build reuses what did not change.
    export CCACHE_BASEDIR=$root
fi
off=()
for f in sql dbus vulkan printsupport concurrent xml direct2d icu zstd jpeg opengl \
    directwrite3 openssl schannel ssl dtls ocsp sctp gssapi libproxy brotli networklistmanager \
    system_zlib system_pcre2 system_harfbuzz system_freetype system_png system_jpeg \
    system_doubleconversion system_libb2 system_sqlite system_md4c; do
    off+=("-DFEATURE_$f=OFF")
done
# What Snipwell never uses, left out to shorten the build (each is a class or a plugin of its
# own; the Windows style needs QInputDialog, so that stays): HTTP and DNS look-ups (only local
# sockets are used), the graphics view, the image formats and plugins not shipped, Markdown,
# PDF, undo stacks, the tray icon, and the widgets and dialogs of no window of ours.
for f in http networkdiskcache dnslookup topleveldomain gif ico tuiotouch movie pdf \
    textmarkdownreader textmarkdownwriter undocommand undostack undogroup undoview \
    systemtrayicon graphicsview mdiarea wizard commandlinkbutton colordialog fontdialog \
    errormessage lcdnumber dial splashscreen toolbox fontcombobox keysequenceedit \
    syntaxhighlighter columnview datawidgetmapper; do
    off+=("-DFEATURE_$f=OFF")
done
cmake -S "$root/qtbase" -B "$root/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DINPUT_opengl=no "${off[@]}" "${launcher[@]}" >"$root/configure.log" 2>&1 ||
    { tail -n 40 "$root/configure.log"; exit 1; }
# -k 0: on a failure, everything else is still built, and every error is shown at once.
cmake --build "$root/build" -j"$jobs" -- -k 0 >"$root/build.log" 2>&1 ||
    { grep -A12 '^FAILED: ' "$root/build.log" | grep -v ': warning: ' | head -n 120
      echo "the build of qtbase failed: the whole log is $root/build.log" >&2; exit 1; }
cmake --install "$root/build" --strip >"$root/install.log" 2>&1 ||
    { tail -n 20 "$root/install.log"; exit 1; }
rm -rf "$root/build" "$root/qtbase" "$root/wine"
echo "$recipe" >"$root/.built"
} >&2
echo "$prefix"
