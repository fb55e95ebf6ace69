#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests of a preset: by default every test, built
# with AddressSanitizer and UndefinedBehaviorSanitizer (preset ci); with "tsan", only the tests of what
# the public headers let run at once, built with ThreadSanitizer, where any report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
./scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
