#!/usr/bin/env bash
# Installs what is missing, builds Snipwell, and runs its main job: the window where there is
# a display; on a machine without one, the command-line demo (a synthesised MP3 cut into
# sections, with the log).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/snipwell
fi
exec build/bin/snipwell-cli --demo
