#!/usr/bin/env bash
# Cross-builds VoxtrelSDK.dll with MinGW-w64, checks its export and import tables, and runs the Windows
# test programs and the demo under wine, in a virtual X display (wine's Vulkan reaches lavapipe only
# through one) with a single wine server kept running for all of them.
set -euo pipefail
cd "$(dirname "$0")/.."

export VELMAR_WINEPREFIX=$PWD/build/windows/wineprefix
export WINEPREFIX=$VELMAR_WINEPREFIX
export WINEDEBUG=-all
export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json

if [ "${1:-}" = "--in-display" ]; then
  wineserver=/usr/lib/wine/wineserver64
  [ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
  # A server left running for this prefix (an interrupted run) would refuse to be replaced; -k only
  # asks it to go, so wait until it has.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  # The prefix is made (or brought up to date) once, before programs run side by side.
  ./scripts/wine-run.sh wineboot --init
  # Test programs that wine did not start are run once more (scripts/wine-run.sh); each is listed here.
  export VELMAR_WINE_RETRY_LOG=$PWD/build/windows/wine-retries.log
  rm -f "$VELMAR_WINE_RETRY_LOG"
  status=0
  # Wine's own errors stay visible, so that a program it fails to start says why.
  WINEDEBUG=-all,err+all ctest --preset windows -j "$(nproc)" || status=$?
  ./scripts/wine-run.sh build/windows/bin/voxtrel-demo.exe || status=$?
  if [ -s "$VELMAR_WINE_RETRY_LOG" ]; then
    # Under each retry the log keeps what wine wrote on the failed try: count the retries, not the lines.
    echo "Test programs that wine did not start the first time ($(grep -c ' wine-run: not started ' "$VELMAR_WINE_RETRY_LOG")):"
    cat "$VELMAR_WINE_RETRY_LOG"
  fi
  "$wineserver" -k || true
  exit $status
fi

./scripts/setup-windows.sh
cmake --preset windows
cmake --build --preset windows
xvfb-run -a -s "-screen 0 640x480x24" "$0" --in-display
