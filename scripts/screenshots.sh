#!/usr/bin/env bash
# The pictures to look at before a release, all in build/screenshots:
# - main_window_x11.png: the main window with a list of files on a virtual X server (the
#   desktop's real window system, not the offscreen one the tests use), grabbed from the screen
#   once the test says the window is ready;
# - dialogs_*.png: the options dialog, the section dialog (also enlarged, and with ticks over
#   90 minutes), the about box and the folder picker, from the dialog tests;
# - progress_after_pause.png and progress_finished.png: the progress window of a real run just
#   after a pause, and at its end, from the progress tests.
# Every run of the tests saves the offscreen pictures too.
#
# scripts/screenshots.sh --windows: the same pictures as the Windows build draws them under
# Wine on a virtual X server with Qt's windows platform, in build-windows/screenshots as
# *_wine.png (after scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --screenshots

# Waits until the main window's screenshot test (process <pid>, writing <log>) says its window
# shows its files (they are made and loaded first), grabs the screen into <picture>, then
# waits for the test to end. Run on the virtual X server, handed over with declare -f.
grab_when_ready() {  # <pid> <log> <picture>
    local pid=$1 log=$2 picture=$3
    for _ in $(seq 900); do
        grep -q "^Screenshot ready" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    import -window root "$picture"
    wait "$pid"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if [ "${1:-}" = "--windows" ]; then
    bin=$PWD/build-windows/snipwell/bin
    shots=$PWD/build-windows/snipwell/screenshots
    out=$PWD/build-windows/screenshots
    [ -x "$bin/main_window_tests.exe" ] || { echo "no Windows build: scripts/build-windows.sh" >&2; exit 1; }
    mkdir -p "$out" "$shots"
    rm -f "$out"/*_wine.png
    export WINEPREFIX=$PWD/build-windows/wine-screenshots LC_ALL=C.UTF-8
    export WINEQT_QPA_PLATFORM=windows WINEQT_FORCE_STDERR_LOGGING=1
    xvfb-run -a -s "-screen 0 1200x560x24" bash -c "$(declare -f grab_when_ready)"'
        set -u
        bin=$1 wine=$2 log=$3 out=$4
        cd "$bin"
        $wine cmd /c exit >/dev/null 2>&1 || true
        SNIPWELL_SCREENSHOT_HOLD_MS=4000 \
            $wine main_window_tests.exe --gtest_filter=MainWindowTest.Screenshot >"$log" 2>&1 &
        grab_when_ready $! "$log" "$out/main_window_wine.png"
        $wine dialogs_tests.exe --gtest_filter=DialogScreenshots.* >/dev/null 2>&1
        $wine progress_tests.exe "--gtest_filter=RealRunTest.TwoFilesEnd*:RealRunTest.PauseHolds*" >/dev/null 2>&1
        $wine wineserver -k >/dev/null 2>&1 || true' screenshots "$bin" "$PWD/scripts/wine-run.sh" "$log" "$out"
    for picture in "$shots"/dialogs_*.png "$shots"/progress_*.png; do
        [ -f "$picture" ] && cp "$picture" "$out/$(basename "$picture" .png)_wine.png"
    done
    ls -1 "$out"/*_wine.png
    exit 0
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target main_window_tests dialogs_tests progress_tests
mkdir -p build/screenshots
out="$PWD/build/screenshots/main_window_x11.png"
rm -f "$out"
xvfb-run -a -s "-screen 0 1200x520x24" bash -c "$(declare -f grab_when_ready)"'
    QT_QPA_PLATFORM=xcb SNIPWELL_SCREENSHOT_HOLD_MS=4000 \
        build/bin/main_window_tests --gtest_filter=MainWindowTest.Screenshot >"$1" 2>&1 &
    grab_when_ready $! "$1" "$2"' screenshots "$log" "$out"
export QT_QPA_PLATFORM=offscreen
build/bin/dialogs_tests --gtest_filter=DialogScreenshots.* >/dev/null
build/bin/progress_tests --gtest_filter='RealRunTest.TwoFilesEnd*:RealRunTest.PauseHolds*' >/dev/null
ls -1 "$PWD"/build/screenshots/*.png
