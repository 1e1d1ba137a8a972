#!/usr/bin/env bash
# Ctrl-C and EOS at every moment of a pipeline's start, many times over, in turn:
#  - an EOS sent to a vexlopisrc pipeline (gst_eos_round.py) 0 to 400 ms after it was set
#    to PLAYING from NULL: while the camera is opened, in PAUSED, in PLAYING, with the first
#    buffers; the EOS must come out of the pipeline and the stop end, within 20 s each;
#  - gst-launch-1.0 interrupted (SIGINT) 0 to 50 ms after it says it plays, with -e (an EOS
#    sent through the pipeline) and without (stopped to NULL); it must end within 20 s.
#    (gst-launch-1.0 1.22 itself loses a SIGINT that comes between its event loops, the
#    pipeline streaming on; such a round is counted apart and ended by a second SIGINT.)
# Each round must leave the camera closed. Not part of the suite: `make stress-gst`.
# usage: gst_stress.sh PLUGIN-DIR SIMULATED-LIBRARY-DIR WORK-DIR [ROUNDS [WORKERS]]
set -uo pipefail
plugins=$(readlink -f "$1")
simulated=$(readlink -f "$2")
work=$(readlink -m "$3")
here=$(dirname "$(readlink -f "$0")")
rounds=${4:-1000}
workers=${5:-$(nproc)}
rm -rf "$work" && mkdir -p "$work" || exit 1

export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
export LD_LIBRARY_PATH=$simulated${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
gst-inspect-1.0 vexlopisrc > /dev/null 2>&1 || { echo "FAIL: no vexlopisrc in $plugins"; exit 1; }

# One worker: its rounds one after another, with a camera folder of its own (a camera is
# one program's at a time). A round that hangs is killed, and its logs are kept.
worker() {
    local id=$1 count=$2 dir=$work/worker-$1 hangs=0 lost=0 i kind eos pid delay exposure status
    mkdir -p "$dir"
    export VEXLO_SIMCAM_RUNTIME_DIR=$dir/runtime VEXLO_SIMCAM_STATE_DIR=$dir/state
    for ((i = 0; i < count; i++)); do
        kind=$(( (i + id) % 3 ))
        exposure=$(( 50 + RANDOM % 1000 ))
        if [ "$kind" = 0 ]; then
            delay=$(( RANDOM % 400 ))
            GST_DEBUG=vexlopisrc:4 /usr/bin/python3 "$here/gst_eos_round.py" "$delay" "$exposure" \
                > "$dir/launch.txt" 2> "$dir/debug.txt"
            status=$?
            if [ "$status" -ne 0 ]; then
                hangs=$((hangs + 1))
                cp "$dir/launch.txt" "$work/eos-$id-$i-launch.txt"
                cp "$dir/debug.txt" "$work/eos-$id-$i-debug.txt"
                echo "EOS ROUND FAILED ($status): worker $id round $i (EOS $delay ms after PLAYING): $work/eos-$id-$i-*.txt"
                continue
            fi
            grep -q 'acquisition stopped, camera closed' "$dir/debug.txt" ||
                { hangs=$((hangs + 1)); echo "NOT CLOSED: worker $id round $i (EOS $delay ms after PLAYING)"; }
            continue
        fi
        eos=$(( kind - 1 ))
        delay=$(( RANDOM % 50 ))
        GST_DEBUG=vexlopisrc:4 stdbuf -oL gst-launch-1.0 $([ "$eos" = 1 ] && echo -e) vexlopisrc lines-per-buffer=16 \
            exposure-time=$exposure ! fakesink > "$dir/launch.txt" 2> "$dir/debug.txt" &
        pid=$!
        for _ in $(seq 2000); do
            grep -q "Setting pipeline to PLAYING" "$dir/launch.txt" 2> /dev/null && break
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.005
        done
        sleep "$(printf '0.%03d' "$delay")"
        kill -INT "$pid" 2> /dev/null
        # gst-launch-1.0 1.22 loses a SIGINT that comes between its own event loops (it
        # never says "handling interrupt"): the pipeline streams on. That is the program's
        # own, not the element's: it is counted apart, and a second SIGINT sent.
        if ! timeout 5 tail --pid="$pid" -f /dev/null && ! grep -q 'handling interrupt' "$dir/launch.txt"; then
            lost=$((lost + 1))
            kill -INT "$pid" 2> /dev/null
        fi
        if ! timeout 20 tail --pid="$pid" -f /dev/null; then
            hangs=$((hangs + 1))
            kill -KILL "$pid" 2> /dev/null
            cp "$dir/launch.txt" "$work/hang-$id-$i-launch.txt"
            cp "$dir/debug.txt" "$work/hang-$id-$i-debug.txt"
            echo "HANG: worker $id round $i (SIGINT $delay ms after PLAYING, -e $eos): $work/hang-$id-$i-*.txt"
        elif grep -q 'camera .* open' "$dir/debug.txt" && ! grep -q 'acquisition stopped, camera closed' "$dir/debug.txt"; then
            hangs=$((hangs + 1))
            cp "$dir/debug.txt" "$work/open-$id-$i-debug.txt"
            echo "NOT CLOSED: worker $id round $i (SIGINT $delay ms after PLAYING, -e $eos)"
        fi
        wait "$pid" 2> /dev/null
    done
    echo "$hangs" > "$dir/hangs"
    echo "$lost" > "$dir/lost"
}

per=$(( (rounds + workers - 1) / workers ))
for ((w = 0; w < workers; w++)); do worker "$w" "$per" & done
wait
total=0 lost=0
for ((w = 0; w < workers; w++)); do
    total=$((total + $(cat "$work/worker-$w/hangs")))
    lost=$((lost + $(cat "$work/worker-$w/lost")))
done
echo "$((per * workers)) rounds, $workers at a time: $total that hung or left the camera open" \
     "($lost SIGINTs lost by gst-launch-1.0 itself, each ended by a second one)"
[ "$total" -eq 0 ]
