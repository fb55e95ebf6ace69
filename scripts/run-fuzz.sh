#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and fuzzes each for the given number of seconds:
# the sequence decoder, then whole frame decodes recorded on a host runtime table.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/setup.sh
cmake --preset fuzz
cmake --build --preset fuzz --target decoder_fuzzer frame_decode_fuzzer decoder_fuzz_seeds
seeds=build/fuzz/fuzz-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
./build/fuzz/decompression/fuzz/decoder_fuzz_seeds "$seeds"
for fuzzer in decoder_fuzzer frame_decode_fuzzer; do
  out=build/fuzz/$fuzzer
  mkdir -p "$out/corpus" "$out/artifacts"
  ./build/fuzz/decompression/fuzz/$fuzzer \
    -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/" "$out/corpus" "$seeds"
done
