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
  # A server left running for this prefix (an interrupted run) would refuse to be replaced.
  "$wineserver" -k 2>/dev/null || true
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  # The prefix is made (or brought up to date) once, before programs run side by side.
  ./scripts/wine-run.sh wineboot --init
  status=0
  ctest --preset windows -j "$(nproc)" || status=$?
  ./scripts/wine-run.sh build/windows/bin/voxtrel-demo.exe || status=$?
  "$wineserver" -k || true
  exit $status
fi

./scripts/setup-windows.sh
cmake --preset windows
cmake --build --preset windows
xvfb-run -a -s "-screen 0 640x480x24" "$0" --in-display
