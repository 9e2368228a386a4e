#!/usr/bin/env bash
# Runs a Windows program under Wine without a display: the emulator of the Windows build's
# tests. WINEPREFIX defaults to a prefix of Snipwell's own (made on first use, ~10 s).
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$HOME/.snipwell-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko installer
for wine in /usr/lib/wine/wine64 wine64 wine; do
    if command -v "$wine" >/dev/null; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: no wine64 (scripts/install-deps.sh)" >&2
exit 127
