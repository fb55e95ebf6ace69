#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and fuzzes each for the given number of seconds:
# the sequence decoder, whole frame decodes recorded on a host runtime table, and the compressor's
# validation pass over host frame records.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/setup.sh
cmake --preset fuzz
cmake --build --preset fuzz --target decoder_fuzzer frame_decode_fuzzer decoder_fuzz_seeds \
  frame_validation_fuzzer frame_validation_fuzz_seeds
seeds=build/fuzz/fuzz-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
./build/fuzz/decompression/fuzz/decoder_fuzz_seeds "$seeds"
frame_seeds=build/fuzz/frame-record-seeds
rm -rf "$frame_seeds" && mkdir -p "$frame_seeds"
./build/fuzz/compression/fuzz/frame_validation_fuzz_seeds "$frame_seeds"
fuzz() {
  local fuzzer=$1 binary=$2 corpus_seeds=$3
  local out=build/fuzz/$fuzzer
  mkdir -p "$out/corpus" "$out/artifacts"
  "$binary" \
    -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/" "$out/corpus" "$corpus_seeds"
}
for fuzzer in decoder_fuzzer frame_decode_fuzzer; do
  fuzz "$fuzzer" "./build/fuzz/decompression/fuzz/$fuzzer" "$seeds"
done
fuzz frame_validation_fuzzer ./build/fuzz/compression/fuzz/frame_validation_fuzzer "$frame_seeds"
