#!/usr/bin/env bash
# Shows the main window with a list of files on a virtual X server (the desktop's real window
# system, not the offscreen one the tests use) and grabs the screen into
# build/screenshots/main_window_x11.png. The offscreen tests leave their own screenshots in
# build/screenshots and build/tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --screenshots
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target main_window_tests
mkdir -p build/screenshots
out="$PWD/build/screenshots/main_window_x11.png"
rm -f "$out"
xvfb-run -a -s "-screen 0 1200x520x24" bash -c '
    QT_QPA_PLATFORM=xcb SNIPWELL_SCREENSHOT_HOLD_MS=4000 \
        build/bin/main_window_tests --gtest_filter=MainWindowTest.Screenshot >/dev/null &
    test_pid=$!
    sleep 3
    import -window root "'"$out"'"
    wait $test_pid'
echo "Screenshot: $out"
