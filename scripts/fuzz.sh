#!/usr/bin/env bash
# Fuzzes for a number of seconds (60 unless told), half of them each: the walk, starting from
# tests/rule/fuzz-corpus, and the plan's reader, from tests/plan/fuzz-plan-corpus.
#     bash scripts/fuzz.sh [SECONDS]
# Runs with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
seconds=$(( ${1:-60} / 2 ))
(( seconds > 0 )) || seconds=1
for target in sweep plan; do
    room=rule corpus=tests/rule/fuzz-corpus
    [[ $target == plan ]] && room=plan corpus=tests/plan/fuzz-plan-corpus
    mkdir -p "build/fuzz-$target-corpus"
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        -Isrc -Itests "tests/$room/fuzz_$target.cpp" -o "build/fuzz_$target"
    echo "fuzz_$target:"
    "build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        "build/fuzz-$target-corpus" "$corpus" 2>&1 |
        grep -E 'stat::number_of_executed_units|cov:|ERROR|SUMMARY|Done' | tail -5
    status=${PIPESTATUS[0]}
    (( status == 0 )) || exit "$status"
done
