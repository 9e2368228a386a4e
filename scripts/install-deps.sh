#!/usr/bin/env bash
# Installs the Debian packages Snipwell needs to build and test, when any is missing.
# Runs apt-get update once, and only when something has to be installed.
# --screenshots also installs what scripts/screenshots.sh needs (a window lister and a
# screen grabber).
set -euo pipefail

packages=(
    # build
    build-essential cmake pkg-config libmpg123-dev libsox-dev libmp3lame-dev
    qt6-base-dev qt6-svg-dev fonts-dejavu-core libgtest-dev libtag1-dev
    # reference tools used by the tests and benchmarks
    lame sox libsox-fmt-mp3 mpg123 ffmpeg mp3val hyperfine time
    # speech with known pauses, for the tests and the benchmark of splits moved into pauses
    espeak-ng
    # the scale-out recipe of the README, tested with two local "hosts"
    parallel
    # a private session bus for the taskbar progress tests
    dbus-daemon
    # the Debian package and its checks (packaging/check_package.sh)
    dpkg-dev file lintian desktop-file-utils appstream
    # a decimal-comma locale (de_DE.UTF-8) for the tests of locale-independent number texts
    locales
    # the Windows build (scripts/build-windows.sh and build-windows-qt.sh: Debian's source
    # packages, which apt-get source fetches with dpkg-dev), its installer (NSIS) and its
    # tests under Wine: a virtual X server for the tests that need the real windows platform,
    # and Wine's Tahoma, the font Windows programs ask for by default
    g++-mingw-w64-x86-64-posix ninja-build ccache wine64 zip unzip bzip2 xz-utils nsis
    xvfb xauth fonts-wine
)
if [ "${1:-}" = "--screenshots" ]; then
    packages+=(x11-utils imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests format numbers under a decimal-comma locale; generate it when it is missing.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "Generating the de_DE.UTF-8 locale"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
fi
