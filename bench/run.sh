#!/usr/bin/env bash
# Benchmarks dirsweep, then dirsweep-sorted: bash bench/run.sh [--entries N] [--runs N] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
python3 bench/run.py "$@"
exec python3 bench/sorted.py "$@"
