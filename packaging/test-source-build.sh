#!/usr/bin/env bash
# The source package built as Debian's build daemons build it, tests on: in a clean
# Debian 12 root made from this machine's apt sources and settings (never on this
# machine's own system), the build dependencies installed by apt from the .dsc alone,
# then, as a plain user with HOME=/nonexistent and no network (a network namespace with
# only loopback), dpkg-source -x and dpkg-buildpackage -b, the suite run by
# dh_auto_test. The root is unpacked into a temporary folder and deleted afterwards.
# usage: test-source-build.sh DSC
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
dsc=$(readlink -f "$1")
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
fail() { echo "FAIL: $*"; exit 1; }
. "$here/clean-root.sh"

[ -f "$dsc" ] || fail "no source package $dsc: make package first"
arch=$(dpkg --print-architecture)
tarball=$(clean_root_tarball "$arch" "build-essential" "$repo/build/debian-roots/$arch-build.tar.gz")
temporary_root

unpack_root "$tarball" "$root"
# The .dsc and the files it names, nothing else of this tree.
$sudo mkdir -p "$root/build"
$sudo cp "$dsc" "$root/build/"
for f in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* \(.*\)$/\1/p' "$dsc"); do
    $sudo cp "$(dirname "$dsc")/$f" "$root/build/"
done
in_root() { $sudo chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== the build dependencies, from the .dsc"
in_root env DEBIAN_FRONTEND=noninteractive apt-get update -q > "$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log"; fail "apt-get update in the root"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends "/build/${dsc##*/}" \
    >> "$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "the build dependencies"; }
in_root useradd --system --no-create-home --home-dir /nonexistent --shell /bin/sh builder
in_root chown -R builder: /build

echo "== dpkg-buildpackage with its tests, as a plain user, HOME=/nonexistent, no network"
jobs=$(nproc)
# The namespace's loopback is brought up: tests talk to servers of their own on it.
if ! $sudo unshare --net sh -c '
        ip link set lo up &&
        exec chroot "$1" setpriv --reuid=builder --regid=builder --clear-groups \
            /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/nonexistent \
            DEB_BUILD_OPTIONS="parallel=$2" \
            sh -c "cd /build && dpkg-source -x *.dsc source && cd source && dpkg-buildpackage -us -uc -b"' \
        sh "$root" "$jobs" > "$work/build.log" 2>&1; then
    grep -E '\*\*\*(Failed|Timeout|Exception)|Not Run' "$work/build.log" | head -n 40 || true
    tail -n 60 "$work/build.log"
    fail "the source package did not build with its tests"
fi
grep -E '^[0-9]+% tests passed' "$work/build.log" || fail "no test ran: $(tail -n 20 "$work/build.log")"
grep -E 'tests passed|Not Run|Skipped' "$work/build.log" | tail -n 3
ls "$root/build/"*.deb > /dev/null 2>&1 || fail "no package built"
echo "the source package builds with its tests in a clean root"
