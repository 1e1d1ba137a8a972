#!/usr/bin/env bash
# Checks the built packages without installing anything, with Debian's tools: lintian,
# pedantic, on the source and every binary package; hardening-check on the programs; the
# AppStream file as installed. What debhelper guarantees (compressed documents, stripped
# binaries, the control file) is not checked again here.
# usage: check-packages.sh CHANGES...
set -euo pipefail
for changes in "$@"; do
    echo "== $changes"
    lintian --pedantic --info --fail-on error,warning,info,pedantic "$changes"
    dir=$(mktemp -d)
    for deb in $(sed -n 's/^ [0-9a-f]\{64\} [0-9]* \(vexlopi-example_[^ ]*\.deb\)$/\1/p' "$changes" | sort -u); do
        dpkg-deb -x "$(dirname "$changes")/$deb" "$dir"
        # Debian 12's dpkg-buildflags has no control-flow protection to give
        # (-fcf-protection came with dpkg 1.22): not asked for.
        hardening-check --nocfprotection "$dir/usr/lib/vexlopi-example/vexlopi_example" \
            "$dir/usr/lib/vexlopi-example/simcam/libvexlopi.so.1"
        appstreamcli validate-tree --no-net --pedantic "$dir"
    done
    rm -rf "$dir"
done
echo "packages checked"
