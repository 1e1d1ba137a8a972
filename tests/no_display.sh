#!/usr/bin/env bash
# Without a display the program says which one it could not reach and how to run it
# under xvfb-run, and ends with status 1: no abort, no core. With QT_QPA_PLATFORM set,
# Qt's own messages stand, and a platform that cannot start still ends with status 1.
# usage: no_display.sh PROGRAM   (a cross build names its emulator in VEXLO_EMULATOR)
set -uo pipefail
program=$(readlink -f "$1")
emulator=${VEXLO_EMULATOR:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# run NAME EXPECTED-PATTERN ENV...: the program must end with status 1 and print the pattern.
run() {
    local name=$1 pattern=$2
    shift 2
    (cd "$out" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
        $emulator "$program" > "$out/log" 2>&1 < /dev/null)
    local status=$?
    if [ "$status" -ne 1 ] || ! grep -q -- "$pattern" "$out/log"; then
        echo "FAIL $name: status $status, output:"; sed 's/^/    /' "$out/log"
        failures=$((failures + 1))
    else
        echo "ok   $name: status 1, \"$(grep -m1 -- "$pattern" "$out/log")\""
    fi
    if ls "$out"/core* > /dev/null 2>&1; then
        echo "FAIL $name: left a core file"; failures=$((failures + 1)); rm -f "$out"/core*
    fi
}

run "DISPLAY unset" 'DISPLAY is not set.*xvfb-run -a'
run "DISPLAY names no server" '":97".*could not be reached.*xvfb-run -a' DISPLAY=:97
lines=$(wc -l < "$out/log")
[ "$lines" -eq 1 ] || { echo "FAIL one line expected, got $lines"; failures=$((failures + 1)); }
run "QT_QPA_PLATFORM=xcb, no display" 'could not connect to display' QT_QPA_PLATFORM=xcb
run "QT_QPA_PLATFORM=wayland, no compositor" 'wayland' QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$out"
run "QT_QPA_PLATFORM names no plugin" 'Could not find the Qt platform plugin "bogus"' QT_QPA_PLATFORM=bogus
# A platform plugin that cannot be loaded (a library it needs is broken) is named as the
# failure, with Qt's own line, and the display is not blamed.
mkdir -p "$out/broken"
printf 'not a library' > "$out/broken/libxcb-icccm.so.4"
run "the platform plugin cannot be loaded" \
    ': the Qt platform plugin could not be loaded: Could not load the Qt platform plugin "xcb"' \
    DISPLAY=:97 LD_LIBRARY_PATH="$out/broken"
# Started through the launcher, the advice names the launcher.
run "advice through the launcher" 'xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/vexlopi-example$' \
    VEXLO_LAUNCHER=/usr/bin/vexlopi-example
# This platform starts without a frame buffer and fails only when the window is shown.
run "QT_QPA_PLATFORM=linuxfb, no frame buffer" 'Cannot create window: no screens available' \
    QT_QPA_PLATFORM=linuxfb:fb=/nonexistent/fb0

echo "$((9 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
