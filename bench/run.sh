#!/usr/bin/env bash
# Benchmarks dirsweep: bash bench/run.sh [--entries N] [--runs N] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
exec python3 bench/run.py "$@"
