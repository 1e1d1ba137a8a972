#!/usr/bin/env bash
# The launcher's board check, from its source: ARMv6 boards are refused, everything from
# ARMv7 on, and other machines, go on.
# usage: launcher_boards.sh LAUNCHER-SOURCE
set -euo pipefail
eval "$(sed -n '/^board_runs_the_program() {$/,/^}$/p' "$1")"
declare -F board_runs_the_program > /dev/null || { echo "no board check in $1"; exit 1; }
failures=0
while read -r machine cpu expected; do
    [ "$cpu" = - ] && cpu=""
    if board_runs_the_program "$machine" "$cpu"; then got=runs; else got=refused; fi
    if [ "$got" = "$expected" ]; then
        echo "ok   $machine (CPU architecture '${cpu}'): $got"
    else
        echo "FAIL $machine (CPU architecture '${cpu}'): $got, expected $expected"; failures=$((failures + 1))
    fi
done << 'TABLE'
armv6l - refused
armv6l 7 refused
armv7l 7 runs
armv7l 6 refused
armv7l - runs
armv8l 8 runs
aarch64 8 runs
aarch64 - runs
x86_64 - runs
TABLE
[ "$failures" -eq 0 ]
