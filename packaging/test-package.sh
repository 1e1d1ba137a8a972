#!/usr/bin/env bash
# This machine's package in a clean Debian 12 root made from this machine's apt sources
# and settings (the root piuparts and the autopkgtests use, unpacked into a temporary
# folder of this run's own and deleted afterwards): nothing is installed on this machine,
# and several runs at once do not meet. In the root, launcher-checks.sh upgrades the old
# package of the simulated library to this one and checks which camera library the
# launched program maps.
# usage: test-package.sh DEB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
deb=$(realpath "$1")
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
fail() { echo "FAIL: $*"; exit 1; }
. "$here/clean-root.sh"

arch=$(dpkg --print-architecture)
tarball=$(clean_root_tarball "$arch" "" "$repo/build/debian-roots/$arch.tar.gz")
temporary_root

echo "== the launcher and the upgrade in a clean root"
unpack_root "$tarball" "$root"
$sudo cp "$deb" "$here/launcher-checks.sh" "$root/tmp/"
$sudo chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    /bin/bash /tmp/launcher-checks.sh "/tmp/${deb##*/}"
