#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests, in the prefix that WINEPREFIX names, with
# Wine's own diagnostics off and the ANSI code page fixed at 1252, which the tests' expected
# messages assume. "--stop" ends the prefix's Wine server instead.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the tests own Wine prefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 LANG=en_US.UTF-8
if [[ "${1:-}" == --stop ]]; then
    # The server ends by itself a few seconds after its last program: then there is nothing to
    # stop.
    wineserver -k 2>/dev/null || true
    exit 0
fi
# Wine starts a program in the prefix's Windows directory when it cannot enter a long path.
if (( ${#PWD} > 200 )); then
    echo "wine-run.sh: the working directory's path is too long for Wine: $PWD" >&2
    exit 125
fi
exec wine "$@"
