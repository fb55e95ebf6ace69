#!/usr/bin/env bash
# Installs what is missing, builds the release library and runs the demo host program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default
cmake --build --preset default
./build/default/apps/voxtrel-demo "$@"
