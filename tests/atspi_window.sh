#!/usr/bin/env bash
# The real program on a D-Bus session bus of its own with the accessibility bus (started by
# D-Bus on demand, as on a desktop), checked from outside through AT-SPI by
# atspi_window.py. Run inside a display (with_xvfb.sh, or a weston for Wayland).
# usage: atspi_window.sh PROGRAM OUTDIR [tree]
set -uo pipefail
program=$1 out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
if [ "${1:-}" != inside ]; then
    exec dbus-run-session -- "$0" "$program" "$out" inside "$@"
fi
shift
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 VEXLO_SIMCAM_STATE_DIR=$out/state
${VEXLO_EMULATOR:-} "$program" > "$out/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2> /dev/null; wait $pid 2> /dev/null' EXIT
/usr/bin/python3 "$here/atspi_window.py" "$(basename "$program")" "$@"
status=$?
kill -0 $pid 2> /dev/null || { echo "the program ended:"; tail -n 20 "$out/program.log"; status=1; }
exit $status
