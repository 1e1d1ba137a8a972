#!/usr/bin/env bash
# Runs a test program on Qt's wayland platform inside a headless weston of its own
# (own XDG_RUNTIME_DIR, pixman renderer, --debug for weston-screenshooter). Skips with
# status 77, saying why, only when weston cannot be started here.
# usage: wayland_window.sh TEST-PROGRAM OUTDIR [ARGUMENTS...]   (a cross build names its emulator in
#        VEXLO_EMULATOR; the arguments go to the test program)
set -uo pipefail
program=$1 out=$2
mkdir -p "$out"
if ! command -v weston > /dev/null || ! command -v weston-screenshooter > /dev/null; then
    echo "SKIP: weston or weston-screenshooter is not installed"; exit 77
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
weston --backend=headless-backend.so --use-pixman --debug --socket=vexlo-test --width=1024 --height=768 \
    --idle-time=0 > "$out/weston.log" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null; wait $weston_pid 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 1 100); do
    [ -S "$runtime/vexlo-test" ] && break
    kill -0 $weston_pid 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$runtime/vexlo-test" ]; then
    echo "SKIP: weston did not start:"; sed 's/^/    /' "$out/weston.log"; exit 77
fi
export WAYLAND_DISPLAY=vexlo-test QT_QPA_PLATFORM=wayland VEXLO_SCREENSHOT_DIR=$out/screenshots
unset DISPLAY
${VEXLO_EMULATOR:-} "$program" "${@:3}"
