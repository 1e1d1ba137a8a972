#!/usr/bin/env bash
# Checks the built Debian packages: desktop entry and metainfo validate, the ARM
# packages hold ARM programs, and the packages of this machine's architecture install
# and start (offscreen), then are removed again.
# usage: test-packages.sh DEB...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop-file-validate "$here/vexlopi-example.desktop"
appstreamcli validate --no-net "$here/vexlopi-example.metainfo.xml"

native=$(dpkg --print-architecture)
to_install=()
for deb in "$@"; do
    arch=$(dpkg-deb -f "$deb" Architecture)
    name=$(dpkg-deb -f "$deb" Package)
    echo "== $deb ($name, $arch)"
    if [ "$name" = vexlopi-example ]; then
        dir=$(mktemp -d)
        dpkg-deb -x "$deb" "$dir"
        description=$(file -b "$dir/usr/lib/vexlopi-example/vexlopi_example")
        rm -rf "$dir"
        echo "   $description"
        case "$arch" in
            arm64) [[ $description == *"ARM aarch64"* ]] ;;
            armhf) [[ $description == *"ARM, EABI5"* && $description == *"ld-linux-armhf"* ]] ;;  # hard-float
        esac
    fi
    if [ "$arch" = "$native" ]; then to_install+=("$(realpath "$deb")"); fi
done

if [ "${#to_install[@]}" -gt 0 ]; then
    apt-get install -y --no-install-recommends "${to_install[@]}" >/dev/null
    status=0
    QT_QPA_PLATFORM=offscreen VEXLO_SIMCAM_STATE_DIR=$(mktemp -d) timeout 5 vexlopi-example || status=$?
    apt-get purge -y vexlopi-example vexlopi-example-simcam >/dev/null
    # Still running after 5 s (killed by timeout) means it started and kept going.
    [ "$status" = 124 ] || { echo "the installed program exited with $status"; exit 1; }
    echo "installed package started and ran"
fi
