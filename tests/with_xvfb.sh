#!/usr/bin/env bash
# Runs a command inside a virtual X server of its own. Xvfb picks a free display itself
# and names it only once it accepts connections (-displayfd): concurrent runs never race
# for one display number, as two `xvfb-run -a` can, and the command never starts early.
# usage: with_xvfb.sh SCREEN COMMAND...   (SCREEN as in 1280x800x24)
set -uo pipefail
screen=$1
shift
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$dir/display" 2> "$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
deadline=$((SECONDS + 60))
until [ -s "$dir/display" ]; do
    if ! kill -0 $xvfb 2> /dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1
    fi
    sleep 0.05
done
read -r number < "$dir/display"
export DISPLAY=:$number
unset XAUTHORITY
"$@"
