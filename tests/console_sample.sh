#!/usr/bin/env bash
# The console sample against the simulated cameras: the I2C round trip, the frames it
# reads and what it prints of each. usage: console_sample.sh SAMPLE [ARGUMENTS...]
set -euo pipefail
sample=$1
shift
out=$(${VEXLO_EMULATOR:-} "$sample" "$@")
printf '%s\n' "$out"
frames=${3:-100}
# One line a frame, numbered from 1, its statistics within the 16-bit sample range.
awk -v want="$frames" '
    /^frame [0-9]+: min / {
        n++; gsub(",", ""); split($0, f, " ")
        if (f[2] != n ":") { print "frame " n " numbered " f[2]; bad = 1 }
        if (!(0 <= f[4] && f[4] <= f[6] && f[6] <= f[8] && f[8] <= 65535)) { print "out of order: " $0; bad = 1 }
    }
    END {
        if (n != want) { print n " frames printed, " want " asked for"; bad = 1 }
        exit bad
    }' <<< "$out"
grep -Fx 'I2C 0x40: wrote 0x12 0x34, read 0x12 0x34 (I2C OK)' <<< "$out" > /dev/null || { echo "no I2C round trip"; exit 1; }
grep -E '^frame rate: [0-9]+ frames/s$' <<< "$out" > /dev/null || { echo "no frame rate"; exit 1; }
echo "the sample read and printed $frames frames"
