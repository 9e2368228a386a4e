#!/usr/bin/env bash
# Installs what is missing, builds Snipwell, and runs its main job: on a machine without a
# display, the command-line demo (a synthesised MP3 cut into sections, with the log).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/bin/snipwell-cli --demo
