#!/usr/bin/env bash
# vexlopi-tool's exit statuses as a script sees them, from outside the real binary: ended
# by SIGINT, SIGTERM and SIGHUP with the camera stopped and closed (the next run finds it
# stopped and free); an output that is full (status 1 and the system's reason) or whose
# reader went away (ended by SIGPIPE, without a word); lines lost to a consumer that
# falls behind (status 3).
# usage: tool_exits.sh TOOL WORK-DIR   (a cross build names its emulator in VEXLO_EMULATOR)
set -uo pipefail
tool=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
# shellcheck source=tool_script.sh
source "$(dirname "$(readlink -f "$0")")/tool_script.sh"
# until_reported FILE PID: waits (up to 60 s) until FILE has a stream's report line.
until_reported() {
    for _ in $(seq 600); do
        grep -q '^fps ' "$1" && return 0
        kill -0 "$2" 2> /dev/null || return 1
        sleep 0.1
    done
    return 1
}
# the camera as a signal left it: stopped, closed (a new open works).
left_stopped() {
    local out
    out=$(run get) || fail "$1: the next run could not open the camera: status $?"
    grep -qx 'state=stopped' <<< "$out" || fail "$1: the camera was left running:"$'\n'"$out"
}

for signal in INT TERM HUP; do
    ${VEXLO_EMULATOR:-} "$tool" stream --exposure 1000 > "$work/$signal.out" 2> "$work/$signal.err" &
    pid=$!
    until_reported "$work/$signal.out" "$pid" || fail "SIG$signal: the stream never reported: $(cat "$work/$signal.err")"
    kill -s "$signal" "$pid"
    wait "$pid" 2> /dev/null  # the shell would report the signal as a crash
    status=$?
    want=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$want" ] || fail "SIG$signal: status $status, not $want"
    left_stopped "SIG$signal"
done
echo "ok   SIGINT, SIGTERM, SIGHUP: 130, 143, 129, the camera stopped and closed"

for command in "list" "info" "get" "i2c read 40 2" "stream --samples --frames 100 --exposure 1000"; do
    # shellcheck disable=SC2086
    run $command > /dev/full 2> "$work/full.err"
    status=$?
    [ "$status" -eq 1 ] || fail "$command > /dev/full: status $status"
    grep -qx 'vexlopi-tool: standard output: No space left on device' "$work/full.err" ||
        fail "$command > /dev/full: $(cat "$work/full.err")"
done
left_stopped "a full output"
echo "ok   > /dev/full: status 1, No space left on device"

run stream --samples --exposure 1000 2> "$work/head.err" | head -1 > /dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 141 ] || fail "| head -1: status $status, not 141 (SIGPIPE)"
[ ! -s "$work/head.err" ] || fail "| head -1 said: $(cat "$work/head.err")"
left_stopped "| head -1"
echo "ok   | head -1: ended by SIGPIPE, quietly"

# The consumer reads nothing for 2 s while 20,000 lines a second come.
run stream -d 1 --exposure 50 --seconds 3 --samples 2> "$work/loss.err" | (sleep 2; wc -l > /dev/null)
status=${PIPESTATUS[0]}
[ "$status" -eq 3 ] || fail "a consumer that falls behind: status $status, not 3: $(cat "$work/loss.err")"
grep -Eq 'frames taken; lines lost: about [0-9]+, at least [0-9]+' "$work/loss.err" ||
    fail "a consumer that falls behind: $(cat "$work/loss.err")"
echo "ok   a consumer that falls behind: status 3, $(grep -o 'lines lost.*' "$work/loss.err")"
