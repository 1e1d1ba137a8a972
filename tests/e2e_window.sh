#!/usr/bin/env bash
# The real program in a real X window: "Enum. Devices", "Free Running", "Start", then a
# screenshot must show a live profile, not the flat start-up line; both windows carry
# exactly their own titles.
# usage: e2e_window.sh PROGRAM CHECKER OUTDIR   (run inside an X server, e.g. xvfb-run)
# A cross build names its emulator (qemu) in VEXLO_EMULATOR; VEXLO_E2E_LAUNCH, where set,
# is how the program alone is started (inside another root file system, for one).
set -euo pipefail
program=$1 checker=$2 out=$3
emulator=${VEXLO_EMULATOR:-}
launch=${VEXLO_E2E_LAUNCH:-$emulator}
mkdir -p "$out"
export VEXLO_SIMCAM_STATE_DIR="$out/state"
rm -rf "$VEXLO_SIMCAM_STATE_DIR"

$launch "$program" > "$out/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

# The first window whose title matches, waited for while the program runs, up to 60 s
# (300 s under emulation, which a loaded machine slows down many times); empty when none
# came.
limit=60
[ -n "$launch" ] && limit=300
wait_for_window() {
    local found="" deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
        found=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$found" ] && break
        sleep 0.1
    done
    echo "$found"
}

# Why a window did not come: the program's exit status and its last lines of output
# when it has ended (a loader's error, a signal under emulation), else the time waited.
no_window() {
    if kill -0 "$pid" 2>/dev/null; then
        echo "$1 did not appear within $limit s; the program's last lines of output:"
    else
        local status=0
        wait "$pid" || status=$?
        echo "the program ended before $1 appeared, with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))"); its last lines of output:"
    fi
    tail -n 20 "$out/program.log" | sed 's/^/    /'
    exit 1
}

window=$(wait_for_window "Vexlo - libvexlopi.so - Example for Raspberry")
[ -n "$window" ] || no_window "the main window"
sleep 0.5

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }

import -window root "$out/start.png"
if $emulator "$checker" "$out/start.png"; then
    echo "the start-up line already looks like a profile: the check proves nothing"; exit 1
fi

click 67 23            # Enum. Devices: lists the cameras and opens the first
click 117 128          # Mode: open the list ...
xdotool key --window "$window" Escape; sleep 0.3    # ... close it again,
xdotool key --window "$window" Down; sleep 0.2      # and pick "Free Running" by keyboard
xdotool key --window "$window" Down; sleep 0.3
click 95 94            # Start
sleep "${VEXLO_E2E_SECONDS:-2}"
# A loaded machine may need a moment longer for the first display update.
shown=""
for attempt in 1 2 3 4 5; do
    import -window root "$out/streaming.png"
    if $emulator "$checker" "$out/streaming.png"; then
        echo "live profile shown"
        import -window "$window" "$out/window.png"  # the window alone, for the README
        shown=yes
        break
    fi
    sleep 2
done
[ -n "$shown" ] || { echo "no live profile on the screenshot"; exit 1; }

# The titles the window system shows, exactly: Qt must append nothing to them.
title_of() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
expect_title() {
    local got
    got=$(title_of "$1")
    [ "$got" = "$2" ] || { echo "window title is \"$got\", expected \"$2\""; exit 1; }
    echo "title \"$got\""
}
expect_title "$window" "Vexlo - libvexlopi.so - Example for Raspberry"
# The window matches its menu entry (StartupWMClass) and carries the icon.
wm_class=$(xprop -id "$window" WM_CLASS)
[[ $wm_class == *'"vexlopi_example"'* ]] || { echo "WM_CLASS is $wm_class"; exit 1; }
grep -q '^StartupWMClass=vexlopi_example$' "$(dirname "$0")/../packaging/vexlopi-example.desktop" ||
    { echo "the desktop entry names another window class"; exit 1; }
# Read whole before matching: grep -q would stop at the first match and xprop, still
# writing its icon data, die of SIGPIPE under pipefail.
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ $icon == *'Icon ('* ]] || { echo "the window has no icon"; exit 1; }

# The keyboard reaches the device bar from the settings panel: Start, then Shift+Tab
# over the page tabs to "Info", and Space opens the dialog.
xdotool key --window "$window" shift+Tab; sleep 0.5
xdotool key --window "$window" shift+Tab; sleep 0.5
xdotool key --window "$window" space
dialog=$(wait_for_window "^Info")
[ -n "$dialog" ] || no_window "the information dialog (opened from the keyboard)"
sleep 0.5
import -window root "$out/info.png"
expect_title "$dialog" "Info"
