#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the Windows build's tests. WINEPREFIX
# defaults to a prefix of Snipwell's own (made on first use, ~10 s).
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$HOME/.snipwell-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko installer
# "wine-run.sh wineserver -k" stops the prefix's programs: Debian keeps wineserver off the PATH.
if [ "${1:-}" = wineserver ]; then
    shift
    for candidate in /usr/lib/wine/wineserver /usr/lib/wine/wineserver64 wineserver; do
        if command -v "$candidate" >/dev/null; then exec "$candidate" "$@"; fi
    done
    echo "wine-run.sh: no wineserver (scripts/install-deps.sh)" >&2
    exit 127
fi
wine=
for candidate in /usr/lib/wine/wine64 wine64 wine; do
    if command -v "$candidate" >/dev/null; then wine=$candidate; break; fi
done
[ -n "$wine" ] || { echo "wine-run.sh: no wine64 (scripts/install-deps.sh)" >&2; exit 127; }
# Windows programs ask for Tahoma, the system's default dialog font: without it in the prefix
# Wine falls back to a font in which Qt's edit boxes draw no text. Debian's fonts-wine has it.
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ -d "$fonts" ] && [ ! -f "$fonts/tahoma.ttf" ] && [ -f /usr/share/wine/fonts/tahoma.ttf ]; then
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/" 2>/dev/null || true
fi
exec "$wine" "$@"
