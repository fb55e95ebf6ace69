#!/usr/bin/env bash
# Runs one cross-built Windows program under wine, in the build's own wine prefix.
# VELMAR_WINEPREFIX overrides the prefix; a wine server already running for it (scripts/run-windows.sh
# keeps one) is reused, which saves the start-up of one per program.
set -euo pipefail
wine=${VELMAR_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=${VELMAR_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine-velmar}}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts; nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec "$wine" "$@"
