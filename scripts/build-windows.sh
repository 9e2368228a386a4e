#!/usr/bin/env bash
# Cross-builds Snipwell for 64-bit Windows with Debian's mingw-w64 (posix threads): the window
# program snipwell.exe, snipwell-cli.exe, lame_enc.dll and the tests, from the same sources as
# on Linux. <build>/snipwell/bin then holds every program with the DLLs and Qt plugins it
# needs; scripts/pack-windows.sh makes the installer and the zip from it.
#
# usage: scripts/build-windows.sh [build folder]     (default: build-windows)
#        scripts/build-windows.sh --libraries-only     only the cached libraries and Qt
#
# libmpg123, libmp3lame, libsox and TagLib come from Debian's source packages (a deb-src entry
# is added when none is configured), built once for x86_64-w64-mingw32 into a cache outside the
# checkout, so that every clone on the machine (CI's fresh ones too) reuses them:
# ${SNIPWELL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/snipwell}/windows-deps-<key>, the key naming
# the recipe below and the compiler's version. Delete that folder to rebuild them. Qt comes
# from scripts/build-windows-qt.sh, cached the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
libraries_only=0
if [ "${1:-}" = "--libraries-only" ]; then libraries_only=1; shift; fi
build=$(realpath -m "${1:-build-windows}")
host=x86_64-w64-mingw32
jobs=${SNIPWELL_JOBS:-$(nproc)}
# Bump when the way the libraries are configured changes: the cache is rebuilt then.
recipe=7

for tool in $host-gcc-posix $host-g++-posix cmake make ninja tar zip flock; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
cache=$(realpath -m "${SNIPWELL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snipwell}")
deps=$cache/windows-deps-r$recipe-gcc$($host-gcc-posix -dumpfullversion)
prefix=$deps/prefix
. "$src/scripts/debian-source.sh"

build_deps() {
    ensure_deb_src
    # Static libraries for Windows; no dependency tracking (each is built once).
    local configure_common=(--host=$host --prefix="$prefix" --disable-shared --enable-static
        --disable-dependency-tracking CC=$host-gcc-posix CFLAGS=-O2)
    rm -rf "$prefix" && mkdir -p "$prefix"

    echo "== libmpg123 for Windows"
    fetch_source mpg123 "$deps/src/mpg123" "$deps/download"
    (cd "$deps/src/mpg123" &&
        ./configure "${configure_common[@]}" --with-cpu=x86-64 --disable-network --enable-modules=no \
            --with-audio=dummy >configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
        # Only the decoder library: not the player, nor the output and synthesis libraries.
        make -j"$jobs" src/libmpg123/libmpg123.la >make.log 2>&1) ||
        { tail -n 30 "$deps/src/mpg123/make.log"; exit 1; }
    # This libmpg123 takes UTF-8 file names and opens them as UTF-16 (WANT_WIN32_UNICODE).
    grep -q 'define WANT_WIN32_UNICODE 1' "$deps/src/mpg123/src/config.h" ||
        { echo "libmpg123 was configured without UTF-8 file names" >&2; exit 1; }
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
    cp "$deps/src/mpg123/src/libmpg123/.libs/libmpg123.a" "$prefix/lib/"
    cp "$deps/src/mpg123/src/libmpg123/mpg123.h" "$deps/src/mpg123/src/libmpg123/fmt123.h" "$prefix/include/"
    # A static library: what the shared one would pull in goes on the link line too.
    cat >"$prefix/lib/pkgconfig/libmpg123.pc" <<EOF
prefix=$prefix
Name: libmpg123
Description: MPEG audio decoder (static, for Windows)
Version: 1.31.2
Libs: -L\${prefix}/lib -lmpg123 -lshlwapi
Cflags: -I\${prefix}/include
EOF

    echo "== libmp3lame for Windows"
    fetch_source lame "$deps/src/lame" "$deps/download"
    # Only the encoder library: not the lame program, nor the decoder (lame_enc.dll encodes).
    (cd "$deps/src/lame" &&
        ./configure "${configure_common[@]}" --disable-frontend --disable-decoder --disable-gtktest \
            --disable-analyzer-hooks >configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
        make -j"$jobs" -C libmp3lame >make.log 2>&1) ||
        { tail -n 30 "$deps/src/lame/make.log"; exit 1; }
    mkdir -p "$prefix/include/lame"
    cp "$deps/src/lame/libmp3lame/.libs/libmp3lame.a" "$prefix/lib/"
    cp "$deps/src/lame/include/lame.h" "$prefix/include/lame/"
    cat >"$prefix/lib/pkgconfig/lame.pc" <<EOF
prefix=$prefix
Name: lame
Description: MP3 encoder (static, for Windows)
Version: 3.100
Libs: -L\${prefix}/lib -lmp3lame
Cflags: -I\${prefix}/include
EOF

    echo "== libsox for Windows (no format libraries, no plugins)"
    fetch_source sox "$deps/src/sox" "$deps/download"
    local without=()
    for w in magic png ladspa mad id3tag lame twolame oggvorbis opus flac amrwb amrnb wavpack \
        sndfile mp3 gsm lpc10 alsa ao pulseaudio waveaudio sndio coreaudio oss sunaudio; do
        without+=("--without-$w")
    done
    (cd "$deps/src/sox" &&
        ./configure "${configure_common[@]}" --disable-openmp "${without[@]}" \
            >configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
        # libsox links its two bundled codec libraries even with their formats off.
        (make -j"$jobs" -C libgsm && make -j"$jobs" -C lpc10 && make -j"$jobs" -C src libsox.la) \
            >make.log 2>&1) || { tail -n 30 "$deps/src/sox/make.log"; exit 1; }
    cp "$deps/src/sox/src/.libs/libsox.a" "$prefix/lib/"
    cp "$deps/src/sox/src/sox.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/sox.pc" <<EOF
prefix=$prefix
Name: SoX
Description: audio effects library (static, for Windows; no format libraries)
Version: 14.4.2
Libs: -L\${prefix}/lib -lsox
Cflags: -I\${prefix}/include
EOF

    echo "== TagLib for Windows"
    fetch_source taglib "$deps/src/taglib" "$deps/download"
    cmake -S "$deps/src/taglib" -B "$deps/taglib-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DWITH_ZLIB=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_BINDINGS=OFF >"$deps/taglib.log" 2>&1 || { tail -n 30 "$deps/taglib.log"; exit 1; }
    cmake --build "$deps/taglib-build" -j"$jobs" >>"$deps/taglib.log" 2>&1 &&
        cmake --install "$deps/taglib-build" >>"$deps/taglib.log" 2>&1 ||
        { tail -n 30 "$deps/taglib.log"; exit 1; }
    # A static TagLib: its users must not import its symbols from a DLL (TAGLIB_STATIC).
    cat >"$prefix/lib/pkgconfig/taglib.pc" <<EOF
prefix=$prefix
Name: TagLib
Description: audio meta-data library (static, for Windows)
Version: $(sed -n 's/^set(TAGLIB_LIB_\(MAJOR\|MINOR\|PATCH\)_VERSION "\([0-9]*\)").*/\2/p' "$deps/src/taglib/CMakeLists.txt" | paste -sd.)
Libs: -L\${prefix}/lib -ltag
Cflags: -I\${prefix}/include/taglib -I\${prefix}/include -DTAGLIB_STATIC
EOF

    echo "== GoogleTest for Windows"
    export SNIPWELL_WINDOWS_PREFIX=$prefix
    cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$deps/gtest-build" -j"$jobs" >/dev/null
    cmake --install "$deps/gtest-build" >/dev/null

    echo "$recipe" >"$deps/.built"
}

mkdir -p "$cache"
[ "$libraries_only" = 1 ] || mkdir -p "$build"
# One build of the libraries at a time on the machine; a second waits and then reuses them.
exec 9>"$deps.lock"
flock 9
if [ "$(cat "$deps/.built" 2>/dev/null)" != "$recipe" ]; then
    build_deps
else
    echo "== C libraries for Windows: reusing $deps"
fi
flock -u 9

qt=$("$src/scripts/build-windows-qt.sh")
echo "== Qt for Windows: $qt"
[ "$libraries_only" = 0 ] || exit 0

# The icons are rendered from their SVGs by a program of this machine (QtSvg has no Windows
# build here): packaging/render_icon.cpp, built alone for the host.
echo "== the icon renderer (for this machine)"
cmake -S "$src" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DSNIPWELL_TESTS=OFF >/dev/null
cmake --build "$build/host" -j"$jobs" --target snipwell-render-icon >/dev/null
render_icon=$(find "$build/host" -name snipwell-render-icon -type f -perm -u+x | head -n1)

echo "== Snipwell for Windows"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= SNIPWELL_WINDOWS_PREFIX=$prefix
# A build folder configured against other libraries (an earlier recipe's) is configured
# afresh: CMake's cache keeps the paths pkg-config gave it.
stamp=$build/snipwell/.libraries
if [ -f "$build/snipwell/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$prefix;$qt" ]; then
    rm -f "$build/snipwell/CMakeCache.txt"
fi
cmake -S "$src" -B "$build/snipwell" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$src/scripts/wine-run.sh" \
    -DCMAKE_PREFIX_PATH="$prefix;$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DSNIPWELL_RENDER_ICON="$render_icon" >/dev/null
echo "$prefix;$qt" >"$stamp"
cmake --build "$build/snipwell" -j"$jobs"

# Every program runs from bin/ as it will from its installed folder: the mingw runtime, the Qt
# libraries and the Qt plugins beside it (the test programs' extra ones too).
echo "== the DLLs and plugins beside the programs"
bin=$build/snipwell/bin
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    found=$($host-g++-posix -print-file-name="$dll")
    [ -f "$found" ] || { echo "the mingw runtime has no $dll" >&2; exit 1; }
    cp -u "$found" "$bin/"
done
for module in Core Gui Widgets Network Test; do cp -u "$qt/bin/Qt6$module.dll" "$bin/"; done
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll \
    styles/qwindowsvistastyle.dll; do
    mkdir -p "$bin/$(dirname "$plugin")"
    cp -u "$qt/plugins/$plugin" "$bin/$plugin"
done

echo "== the installer and the zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/snipwell/CMakeCache.txt")
"$src/scripts/pack-windows.sh" "$bin" "$build" "$version" "$build/snipwell/ui/main/snipwell.ico"
