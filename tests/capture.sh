#!/usr/bin/env bash
# vexlopi-tool capture with the real binary: images read back by Pillow and numpy sample
# by sample against the simulated camera's counter pattern, their text chunks seen by
# pngcheck; raw samples; continuous capture; what is refused; a full disk, Ctrl-C while
# lines are taken, and lines lost while the writer is behind.
# usage: capture.sh TOOL WORK-DIR   (a cross build names its emulator in VEXLO_EMULATOR)
set -uo pipefail
tool=$(readlink -f "$1")
work=$(readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export VEXLO_SIMCAM_PATTERN=counter
# shellcheck source=tool_script.sh
source "$here/tool_script.sh"
readback() { /usr/bin/python3 "$here/capture_readback.py" "$@" || exit 1; }

# 1000 lines a second: the pipe holds half a second of them, so that a loaded machine
# loses none where no loss is the point.
run capture --lines 1000 --exposure 1000 scan.png 2> scan.err || fail "capture: status $?: $(cat scan.err)"
readback png scan.png 1024 1000
for key in Camera Serial Mode Exposure Gain Offset FullScale LineRate FirstLine LastLine LinesLost; do
    pngcheck -t scan.png | grep -q "^$key:" || fail "pngcheck finds no $key text"
done
grep -q 'scan.png: Camera VLC-1024 (sim); Serial SIM00001; Mode Free Running; Exposure 1000 us;' scan.err ||
    fail "the line on stderr: $(cat scan.err)"
echo "ok   1000 lines of 1024 pixels in a 16-bit PNG, every sample, its settings inside"

run capture -d 1 --lines 300 --exposure 1000 --gain 20 --full-scale 4 - > raw.bin 2> raw.err ||
    fail "capture -: status $?: $(cat raw.err)"
readback raw raw.bin 2048 300
grep -q "numpy.frombuffer(data, '<u2').reshape(-1, 2048)" raw.err || fail "no geometry: $(cat raw.err)"
grep -q 'Gain 20 (1\.[0-9]* V/V); Offset 0 (0.0 mV); FullScale 4 V' raw.err || fail "settings read back: $(cat raw.err)"
echo "ok   raw little-endian samples on standard output, the geometry on standard error"

run capture --lines 200 --images 3 --exposure 1000 'part-%03d.png' 2> parts.err || fail "--images 3: $(cat parts.err)"
readback png part-000.png 1024 200 part-001.png part-002.png
echo "ok   --images 3: three images, their lines in order across them"

status=0; run capture --lines 10 scan.png 2> exists.err || status=$?
[ "$status" -eq 2 ] && grep -q 'OUTPUT exists: give --force' exists.err || fail "an existing OUTPUT: $status $(cat exists.err)"
run capture --lines 10 --exposure 1000 --force scan.png 2> /dev/null || fail "--force: status $?"
for args in "--lines 32769 x.png" "--lines 0 x.png" "--lines 10 --images 2 x.png" "--lines 10 --images 2 x-%s.png" \
            "--lines 10 --png-level 10 x.png" "--lines 30000 --buffers 64 --images 0 x%d.png"; do
    status=0
    # shellcheck disable=SC2086
    run capture $args 2> refused.err || status=$?
    [ "$status" -eq 2 ] || fail "capture $args: status $status: $(cat refused.err)"
done
[ ! -e x.png ] || fail "a refused capture wrote x.png"
echo "ok   refused with status 2: too many lines, a name without %d, an existing file"

# A disk that is full: the system's reason, and no file left behind, whole or partial.
mkdir small
if mount -t tmpfs -o size=64k tmpfs small 2> /dev/null; then
    status=0; run capture --lines 1000 --exposure 1000 --png-level 0 small/full.png 2> full.err || status=$?
    names=$(ls -A small); umount small
    [ "$status" -eq 1 ] || fail "a full disk: status $status: $(cat full.err)"
    grep -q 'No space left on device' full.err || fail "a full disk: $(cat full.err)"
    [ -z "$names" ] || fail "a full disk left: $names"
    echo "ok   a full disk: No space left on device, no file left behind"
else
    echo "skip a full disk: no tmpfs can be mounted here"
fi

# Ctrl-C while the lines are taken: nothing written, and the tool ends by the signal.
${VEXLO_EMULATOR:-} "$tool" capture --lines 1000 --exposure 100000 slow.png 2> slow.err &
pid=$!
for _ in $(seq 600); do grep -q 'in memory' slow.err && break; sleep 0.1; done
kill -INT "$pid"; wait "$pid" 2> /dev/null; status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C while taking: status $status: $(cat slow.err)"
[ ! -e slow.png ] || fail "Ctrl-C while taking wrote slow.png"
echo "ok   Ctrl-C while taking: status 130, nothing written"

# Continuous raw capture until stopped: a reader that goes away ends it by SIGPIPE, a full
# output with status 1; neither goes on taking images for ever.
timeout 60 ${VEXLO_EMULATOR:-} "$tool" capture --lines 100 --images 0 --exposure 1000 - 2> gone.err | head -c 1000 > /dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 141 ] || fail "continuous raw capture | head: status $status: $(cat gone.err)"
status=0; timeout 60 ${VEXLO_EMULATOR:-} "$tool" capture --lines 100 --images 0 --exposure 1000 - > /dev/full 2> full2.err || status=$?
[ "$status" -eq 1 ] && grep -q 'standard output: No space left on device' full2.err ||
    fail "continuous raw capture > /dev/full: status $status: $(cat full2.err)"
echo "ok   continuous raw capture ends when its output does: by SIGPIPE, or status 1"

# Continuous raw images to a reader that stalls: each image says the lines lost before its
# first line and within it, as the counter pattern shows them.
run capture -d 1 --lines 1000 --images 12 --exposure 50 - 2> losses.err |
    /usr/bin/python3 -c 'import sys, time
data = sys.stdin.buffer.read(4 * 2048 * 1000)
time.sleep(0.5)
sys.stdout.buffer.write(data + sys.stdin.buffer.read())' > losses.bin
codes=("${PIPESTATUS[@]}")
[ "${codes[0]}" -eq 3 ] || fail "a reader that stalls: status ${codes[0]}: $(cat losses.err)"
readback rawloss losses.bin 2048 1000 losses.err
echo "ok   continuous raw capture: each image's lines lost before and within it on standard error"

# One image buffer and the slowest PNG level at 20,000 lines/s: the lines that come while
# the writer encodes are lost, counted, and the status is 3.
status=0
run capture --lines 20000 --images 3 --buffers 1 --png-level 9 --exposure 50 'slow-%d.png' 2> behind.err || status=$?
[ "$status" -eq 3 ] || fail "a writer behind: status $status: $(cat behind.err)"
grep -Eq 'lines lost: about [0-9]+ in the camera.s pipe, [1-9][0-9]* while no image buffer was free' behind.err ||
    fail "a writer behind: $(cat behind.err)"
[ -e slow-0.png ] && [ -e slow-1.png ] && [ -e slow-2.png ] || fail "a writer behind: images missing"
echo "ok   a writer behind: $(grep -o 'lines lost.*' behind.err), status 3"
