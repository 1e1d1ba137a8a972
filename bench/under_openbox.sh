#!/bin/sh
# Runs a command under openbox, the window manager the drag benchmark resizes the window
# through, on the X server of DISPLAY: openbox started, its readiness awaited, stopped
# afterwards. usage: under_openbox.sh COMMAND...
openbox > /dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null' EXIT
deadline=$(($(date +%s) + 30))
until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "openbox did not start" >&2; exit 1; }
    sleep 0.1
done
"$@"
