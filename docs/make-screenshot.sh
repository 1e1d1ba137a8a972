#!/usr/bin/env bash
# Makes docs/running-window.png, the README's picture of the running window: the
# end-to-end window test's three clicks (Enum. Devices, Mode "Free Running", Start)
# under a virtual X server, and its screenshot of the window alone.
# usage: docs/make-screenshot.sh   (after make test, which builds and installs the tools)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/default/bin
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$top/tests/e2e_window.sh" "$bin/vexlopi_example" "$bin/e2e_profile_check" "$out" > "$out/run.log" ||
    { cat "$out/run.log"; exit 1; }
cp "$out/window.png" "$top/docs/running-window.png"
echo "docs/running-window.png written"
