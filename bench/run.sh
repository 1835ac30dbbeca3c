#!/usr/bin/env bash
# Benchmarks dirsweep, then dirsweep-sorted, then its choice of the member that stays:
# bash bench/run.sh [--entries N] [--runs N] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
python3 bench/run.py "$@"
python3 bench/sorted.py "$@"
exec python3 bench/survivor.py "$@"
