#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and fuzzes the sequence decoder for the given number of seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/setup.sh
cmake --preset fuzz
cmake --build --preset fuzz --target decoder_fuzzer decoder_fuzz_seeds
out=build/fuzz/decoder-fuzz
rm -rf "$out/seeds" && mkdir -p "$out/seeds" "$out/corpus" "$out/artifacts"
./build/fuzz/decompression/fuzz/decoder_fuzz_seeds "$out/seeds"
./build/fuzz/decompression/fuzz/decoder_fuzzer \
  -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" "$out/seeds"
