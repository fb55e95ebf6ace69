#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests under wine need, besides everything of
# scripts/setup.sh. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./scripts/setup.sh \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine64 xvfb xauth \
  libvkd3d-dev directx-headers-dev \
  googletest
