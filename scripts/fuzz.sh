#!/usr/bin/env bash
# Fuzzes the walk for a number of seconds (60 unless told): bash scripts/fuzz.sh [SECONDS]
# Runs with AddressSanitizer and UndefinedBehaviorSanitizer, starting from tests/fuzz-corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
mkdir -p build/fuzz-corpus
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Isrc -Itests tests/fuzz_sweep.cpp -o build/fuzz_sweep
build/fuzz_sweep -max_total_time="${1:-60}" -max_len=4096 -print_final_stats=1 \
    build/fuzz-corpus tests/fuzz-corpus 2>&1 | grep -E 'stat::number_of_executed_units|cov:|ERROR|SUMMARY|Done' | tail -5
exit "${PIPESTATUS[0]}"
