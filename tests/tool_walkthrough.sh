#!/usr/bin/env bash
# The README's "Without a screen" walk-through, its commands run in order against the
# simulated cameras, each result checked: what one run of the tool writes to the camera
# is what the next one finds, as on a powered camera. Then the camera held by one tool
# is busy for another, and free at once when the first is killed.
# usage: tool_walkthrough.sh TOOL WORK-DIR   (a cross build names its emulator in VEXLO_EMULATOR)
set -euo pipefail
tool=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
# shellcheck source=tool_script.sh
source "$(dirname "$(readlink -f "$0")")/tool_script.sh"
# expect WHAT PATTERN TEXT: TEXT holds a line matching PATTERN (an extended regex).
expect() { grep -Eq -- "$2" <<< "$3" || fail "$1: no line matching '$2' in:"$'\n'"$3"; }

out=$(run list);                      expect list '^0: VLC-1024 \(sim\), serial SIM00001' "$out"
out=$(run info);                      expect info '^Product: VLC-1024 \(sim\)$' "$out"
out=$(run set exposure=2000 gain=20); expect set '^exposure=2000$' "$out"; expect set '^gain=20$' "$out"
out=$(run get);                       expect 'get after set' '^exposure=2000$' "$out"; expect 'get after set' '^gain=20$' "$out"
# The camera's own exposure, 2000 us: about 500 lines a second (at 10,000 us, 100).
out=$(run stream --seconds 3)
expect stream '^fps (4[0-9]{2}|5[0-9]{2}), frames [0-9]+, pipe ' "$out"
run stream --frames 100 --samples > "$work/frames.csv"
[ "$(wc -l < "$work/frames.csv")" -eq 100 ] || fail "stream --frames 100 --samples wrote $(wc -l < "$work/frames.csv") lines"
out=$(run i2c write 40 00 12 34);     expect 'i2c write' '^status: I2C OK$' "$out"
out=$(run i2c write 40 00);           expect 'i2c write (pointer)' '^status: I2C OK$' "$out"
out=$(run i2c read 40 2);             expect 'i2c read' '^data: 0x12 0x34$' "$out"
out=$(run i2c status);                expect 'i2c status' '^status: I2C OK$' "$out"
out=$(run i2c clock 400);             expect 'i2c clock 400' '^clock: 400 kHz$' "$out"
out=$(run i2c clock);                 expect 'i2c clock' '^clock: 400 kHz$' "$out"

# One program at a time: a stream holds camera 0.
${VEXLO_EMULATOR:-} "$tool" stream > "$work/holder.out" 2> "$work/holder.err" &
holder=$!
for _ in $(seq 300); do
    grep -q '^fps ' "$work/holder.out" && break
    kill -0 "$holder" 2> /dev/null || fail "the holding stream ended: $(cat "$work/holder.err")"
    sleep 0.1
done
grep -q '^fps ' "$work/holder.out" || fail "the holding stream never reported"
status=0
out=$(run info 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "info beside a stream: status $status"
expect 'info beside a stream' 'vx_opendevicebyindex failed: -9 Device busy' "$out"
kill -9 "$holder"
wait "$holder" 2> /dev/null || true
out=$(run info) || fail "info after the stream was killed: status $?"
expect 'info after the kill' '^Product: VLC-1024 \(sim\)$' "$out"
echo "the walk-through's commands work in order; a held camera is busy, and free when its holder dies"
