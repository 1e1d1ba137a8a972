#!/usr/bin/env bash
# Checks the built Debian packages without installing anything: lintian finds no error
# and no warning, the desktop entry and the metainfo validate, the program carries no
# RUNPATH and the simulated library sits in its private folder, the ARM packages hold ARM
# programs.
# usage: check-packages.sh DEB...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop-file-validate "$here/vexlopi-example.desktop"
appstreamcli validate --no-net --pedantic "$here/com.vexlo.vexlopi_example.metainfo.xml"

for deb in "$@"; do
    arch=$(dpkg-deb -f "$deb" Architecture)
    echo "== $deb ($arch)"
    lintian --fail-on error,warning "$deb"
    dir=$(mktemp -d)
    dpkg-deb -x "$deb" "$dir"
    program=$dir/usr/lib/vexlopi-example/vexlopi_example
    dynamic=$(readelf -d "$program")  # whole, before matching: see grep -q under pipefail
    if grep -q -E 'R(UN)?PATH' <<< "$dynamic"; then
        echo "the installed program has a RUNPATH"; exit 1
    fi
    [ -e "$dir/usr/lib/vexlopi-example/simcam/libvexlopi.so.1" ] || { echo "no simulated library"; exit 1; }
    # The AppStream file as installed: named after its component, naming its binary.
    appstreamcli validate-tree --no-net --pedantic "$dir"
    for doc in README.md examples/CMakeLists.txt examples/src/unitmain.cpp examples/src/unitlib.h; do
        [ -f "$dir/usr/share/doc/vexlopi-example/$doc" ] || { echo "no $doc in the documentation"; exit 1; }
    done
    description=$(file -b "$program")
    rm -rf "$dir"
    echo "   $description"
    case "$arch" in
        arm64) [[ $description == *"ARM aarch64"* ]] ;;
        armhf) [[ $description == *"ARM, EABI5"* && $description == *"ld-linux-armhf"* ]] ;;  # hard-float
    esac
    [[ $(dpkg-deb -f "$deb" Breaks) == *"vexlopi-example-simcam (<< 1.1.0)"* ]] || { echo "no Breaks on the old package"; exit 1; }
done
echo "packages checked"
