#!/usr/bin/env bash
# Installs what is missing, builds Snipwell, and runs its main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/snipwell
fi
echo "Built the settings store and the cutting engine's foundation in build/."
echo "The command-line front end and the main window arrive with the next steps; nothing to run yet."
