#!/usr/bin/env bash
# The launcher's board check, from its source: ARMv6 boards are refused, everything from
# ARMv7 on, and other machines, go on. The refusal is one line on stderr, and started from
# the menu (no terminal, a display) a dialog too, through the first tool that is there.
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

# The refusal with the dialog tools replaced by stand-ins that note how they were called.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in zenity xmessage notify-send; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$work" > "$work/$tool.stand-in"
    chmod +x "$work/$tool.stand-in"
done
eval "$(sed -n '/^say_refusal() {$/,/^}$/p' "$1" | sed "s|/usr/bin/\([a-z-]*\)|$work/\1|g")"
declare -F say_refusal > /dev/null || { echo "no refusal in $1"; exit 1; }
line="vexlopi-example: this program needs an ARMv7 or later board"
# refusal NAME TOOLS DISPLAY TERMINAL EXPECTED-CALL: with these tools installed
while IFS='|' read -r name tools display terminal expected; do
    rm -f "$work/called" "$work/zenity" "$work/xmessage" "$work/notify-send"
    for tool in $tools; do cp "$work/$tool.stand-in" "$work/$tool"; done
    if [ "$terminal" = yes ]; then
        # stderr on a terminal of its own
        script -qec "DISPLAY=$display bash -c '$(declare -f say_refusal); say_refusal \"$line\"'" /dev/null > "$work/said"
    else
        DISPLAY=$display WAYLAND_DISPLAY= say_refusal "$line" 2> "$work/said"
    fi
    called=$(cat "$work/called" 2> /dev/null || true)
    if grep -F "$line" "$work/said" > /dev/null && [ "$called" = "$expected" ]; then
        echo "ok   refusal, $name: ${called:-no dialog}"
    else
        echo "FAIL refusal, $name: said '$(cat "$work/said")', dialog '$called', expected '$expected'"
        failures=$((failures + 1))
    fi
done << TABLE
from the menu, zenity there|zenity xmessage notify-send|:0|no|zenity --error --no-markup --title=vexlopi-example --text=$line
from the menu, xmessage the first there|xmessage notify-send|:0|no|xmessage -center $line
from the menu, only notify-send|notify-send|:0|no|notify-send vexlopi-example $line
from the menu, no tool||:0|no|
no display|zenity||no|
from a terminal|zenity|:0|yes|
TABLE
[ "$failures" -eq 0 ]
