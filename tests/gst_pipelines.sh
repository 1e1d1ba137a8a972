#!/usr/bin/env bash
# vexlopisrc through GStreamer's own programs and OpenCV, from outside: gst-inspect-1.0
# documents every property, gst-launch-1.0 saves 16-bit PNGs whose samples are the
# simulated camera's counter pattern, OpenCV reads uint16 frames through appsink, the lines
# cross the loopback to a receiving pipeline unchanged, the scan view example scrolls
# in a window, Ctrl-C with -e ends the stream and
# closes the camera, and the debug log says which camera library was loaded.
# usage: gst_pipelines.sh CHECK PLUGIN-DIR SIMULATED-LIBRARY-DIR WORK-DIR PRIVATE-LIBRARY
#   PRIVATE-LIBRARY: the simulated library's path in the installed package
#   CHECK: inspect, png, opencv, scanview, network, interrupt or library
set -uo pipefail
check=$1
plugins=$(readlink -f "$2")
simulated=$(readlink -f "$3")
work=$(readlink -m "$4")
private=$5
here=$(dirname "$(readlink -f "$0")")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

fail() { echo "FAIL: $*"; exit 1; }
# The plugin from the build tree with a registry of the test's own; the simulated library
# found by the system's loader, as the maker's would be.
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
export LD_LIBRARY_PATH=$simulated${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export VEXLO_SIMCAM_PATTERN=counter VEXLO_SIMCAM_STATE_DIR=$work/state
readback() { /usr/bin/python3 "$here/capture_readback.py" "$@" || exit 1; }

case $check in
inspect)
    gst-inspect-1.0 vexlopisrc > inspect.txt 2>&1 || fail "gst-inspect-1.0: $(cat inspect.txt)"
    for property in camera exposure-time gain offset full-scale mode lines-per-buffer lost-lines; do
        # Each with a description of its own, not its name again.
        grep -A1 -E "^  $property +: .{20,}" inspect.txt | grep -q 'flags: readable' ||
            fail "$property is not documented: $(grep -A2 "^  $property " inspect.txt)"
    done
    grep -A1 '^  lost-lines ' inspect.txt | grep -q 'flags: readable$' || fail "lost-lines is not read-only"
    grep -q 'format: GRAY16_LE' inspect.txt || fail "no GRAY16_LE in the pad template"
    grep -q 'Binary package           gstreamer1.0-vexlopi' inspect.txt || fail "the plugin's package"
    echo "ok   gst-inspect-1.0 lists vexlopisrc with its eight properties, each described"
    ;;
png)
    # 1000 lines a second: the pipe holds half a second, so that a loaded machine loses none.
    gst-launch-1.0 -q vexlopisrc num-buffers=3 lines-per-buffer=256 exposure-time=1000 ! videoconvert ! \
        video/x-raw,format=GRAY16_BE ! pngenc ! multifilesink location=frame-%02d.png > launch.txt 2>&1 ||
        fail "gst-launch-1.0: $(cat launch.txt)"
    [ -e frame-03.png ] && fail "more than three images"
    readback plainpng frame-00.png 1024 256 frame-01.png frame-02.png
    file frame-00.png | grep -q '16-bit grayscale' || fail "not 16-bit: $(file frame-00.png)"
    echo "ok   three 16-bit PNGs of 256 lines, every sample the camera's, in order"
    ;;
opencv)
    timeout 120 /usr/bin/python3 - <<'EOF' || fail "OpenCV"
import cv2, numpy, sys
capture = cv2.VideoCapture("vexlopisrc lines-per-buffer=128 exposure-time=1000 num-buffers=4 ! appsink",
                           cv2.CAP_GSTREAMER)
if not capture.isOpened():
    sys.exit("OpenCV does not open the pipeline")
capture.set(cv2.CAP_PROP_CONVERT_RGB, 0)
following = 0
for n in range(4):
    ok, frame = capture.read()
    if not ok or frame.dtype != numpy.uint16 or frame.shape != (128, 1024):
        sys.exit(f"frame {n}: {ok} {None if frame is None else (frame.dtype, frame.shape)}")
    lines = frame[:, 0].astype(numpy.int64) | (frame[:, 1].astype(numpy.int64) << 16)
    if lines[0] != following or numpy.any(numpy.diff(lines) != 1):
        sys.exit(f"frame {n}: lines {lines[0]} to {lines[-1]} after {following - 1}")
    following = int(lines[-1]) + 1
print(f"OpenCV: 4 uint16 frames of 128 x 1024, lines 0 to {following - 1}")
EOF
    echo "ok   OpenCV's VideoCapture reads uint16 frames of the right shape through appsink"
    ;;
scanview)
    # The scrolling scan image of the README, in a virtual X server for three seconds.
    timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' /usr/bin/python3 "$here/../examples/vexlopi_scanview.py" \
        --exposure 1000 --seconds 3 --snapshot shown.png > scanview.txt 2>&1 || fail "the scan view: $(cat scanview.txt)"
    file shown.png | grep -q 'PNG image data, 1024 x 480, 8-bit grayscale' || fail "what it showed: $(file shown.png)"
    echo "ok   the scan view shows 480 lines of 1024 pixels and ends after --seconds"
    # Ended by a signal: the camera closed, then the view ends by that signal (128 + N),
    # with no Python traceback.
    for signal in INT TERM HUP; do
        status=0
        GST_DEBUG=vexlopisrc:4 timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' \
            timeout --preserve-status -s "$signal" 3 /usr/bin/python3 "$here/../examples/vexlopi_scanview.py" \
            > signal.txt 2>&1 || status=$?
        [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: status $status: $(tail -5 signal.txt)"
        grep -q 'acquisition stopped, camera closed' signal.txt || fail "SIG$signal: the camera was not closed"
        grep -q Traceback signal.txt && fail "SIG$signal: $(cat signal.txt)"
    done
    echo "ok   SIGINT, SIGTERM, SIGHUP: the camera closed, the view ends by the signal"
    status=0
    timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' /usr/bin/python3 "$here/../examples/vexlopi_scanview.py" \
        --seconds 1 --snapshot /dev/full > full.txt 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q 'vexlopi_scanview: /dev/full: No space left on device' full.txt ||
        fail "a snapshot to a full disk: status $status: $(cat full.txt)"
    echo "ok   a snapshot that cannot be written: the system's reason, status 1"
    ;;
network)
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    gst-launch-1.0 -q tcpserversrc host=127.0.0.1 port="$port" ! gdpdepay ! filesink location=received.raw \
        > receiver.txt 2>&1 &
    receiver=$!
    # Sent when the receiver listens.
    for _ in $(seq 600); do
        ss -ltn "sport = :$port" | grep -q LISTEN && break
        kill -0 $receiver 2> /dev/null || fail "the receiver ended: $(cat receiver.txt)"
        sleep 0.1
    done
    gst-launch-1.0 -q vexlopisrc num-buffers=4 lines-per-buffer=250 exposure-time=1000 ! gdppay ! \
        tcpclientsink host=127.0.0.1 port="$port" > sender.txt 2>&1 || fail "the sender: $(cat sender.txt)"
    timeout 60 tail --pid=$receiver -f /dev/null || fail "the receiver did not end"
    wait $receiver || fail "the receiver: $(cat receiver.txt)"
    readback raw received.raw 1024 1000
    echo "ok   1000 lines over the loopback with gdppay and tcpclientsink, every sample received"
    ;;
interrupt)
    # Interrupted once it plays; the element's debug log says when the camera is closed.
    GST_DEBUG=vexlopisrc:4 gst-launch-1.0 -e vexlopisrc lines-per-buffer=100 exposure-time=1000 ! fakesink \
        > launch.txt 2> debug.txt &
    launched=$!
    for _ in $(seq 600); do
        grep -q 'Setting pipeline to PLAYING' launch.txt && break
        kill -0 "$launched" 2> /dev/null || fail "gst-launch-1.0 ended: $(cat launch.txt debug.txt)"
        sleep 0.1
    done
    grep -q 'Setting pipeline to PLAYING' launch.txt || fail "gst-launch-1.0 did not play: $(cat launch.txt)"
    kill -INT $launched
    timeout 30 tail --pid=$launched -f /dev/null || { kill -KILL $launched; fail "gst-launch-1.0 did not end on SIGINT"; }
    wait $launched || fail "status $? on SIGINT with -e: $(cat launch.txt)"
    grep -q 'Got EOS from element' launch.txt || fail "no EOS: $(cat launch.txt)"
    echo "ok   Ctrl-C with -e: the stream ends with EOS, status 0"
    grep -q 'acquisition stopped, camera closed' debug.txt || fail "the camera was not closed: $(tail -5 debug.txt)"
    echo "ok   the camera stopped and closed"
    ;;
library)
    GST_DEBUG=vexlopi:4 gst-inspect-1.0 vexlopisrc > inspect.txt 2> debug.txt || fail "gst-inspect-1.0: $(cat debug.txt)"
    grep -q "camera library: $simulated/libvexlopi.so.1, found by the system's loader" debug.txt ||
        fail "the library found: $(grep -i 'camera library' debug.txt)"
    echo "ok   the debug log names the library the system's loader found"
    # Where the system's loader finds none and the package's simulated one is not
    # installed, the plugin says so and offers no element; as soon as a library can be
    # found, GStreamer asks the plugin again and the element is there, in the same registry.
    if [ -e "$private" ]; then
        echo "skip the package's simulated library is installed here: the case without any is not shown"
    else
        export GST_REGISTRY=$work/registry-without.bin
        (unset LD_LIBRARY_PATH; GST_DEBUG=vexlopi:2 gst-inspect-1.0 vexlopisrc > without.txt 2>&1) &&
            fail "an element without a camera library"
        grep -q 'no camera library: the system.s loader finds no libvexlopi.so.1' without.txt ||
            fail "no reason given: $(cat without.txt)"
        echo "ok   no camera library: the debug log says why, and gst-inspect-1.0 finds no element"
        # At any later time the kept registry no longer asks the plugin, and says nothing
        # why: what the manual page tells the user shows the plugin without features, and
        # brings the reason back with a registry of its own.
        (unset LD_LIBRARY_PATH; gst-inspect-1.0 vexlopi > plugin.txt 2>&1) || fail "the plugin: $(cat plugin.txt)"
        grep -q '0 features' plugin.txt || fail "the plugin without a library: $(cat plugin.txt)"
        (unset LD_LIBRARY_PATH; GST_REGISTRY=$work/registry-asked.bin GST_DEBUG=vexlopi:1 \
            gst-inspect-1.0 vexlopisrc > asked.txt 2>&1) && fail "an element without a camera library"
        grep -q 'no camera library: the system.s loader finds no libvexlopi.so.1' asked.txt ||
            fail "no reason given with a registry of its own: $(cat asked.txt)"
        echo "ok   later: the plugin shows no feature, and a registry of its own brings the reason back"
        gst-inspect-1.0 vexlopisrc > later.txt 2>&1 || fail "the library found later, no element: $(cat later.txt)"
        echo "ok   a camera library found later: the same registry offers the element"
    fi
    ;;
*)
    fail "no check $check"
    ;;
esac
