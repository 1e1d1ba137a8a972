#!/usr/bin/env bash
# This machine's package through Debian's own package tests, each in a clean Debian 12
# root made from this machine's apt sources and settings (never on this machine's own
# system): piuparts installs, removes and purges it and finds nothing left; autopkgtest
# runs debian/tests (the installed window driven to a live profile, the tool, the
# examples built from their own instructions, the GStreamer element in pipelines) in a
# chroot of that root, unpacked into a temporary folder and deleted afterwards. Both
# binary packages are tested together.
# The root's tarball is cached in build/debian-roots/ while its inputs are unchanged.
# usage: test-debian.sh CHANGES   (the .changes of this machine's binary build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
changes=$(readlink -f "$1")
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
fail() { echo "FAIL: $*"; exit 1; }
. "$here/clean-root.sh"

arch=$(dpkg --print-architecture)
debs=("$(dirname "$changes")"/vexlopi-example_*_"$arch".deb "$(dirname "$changes")"/gstreamer1.0-vexlopi_*_"$arch".deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "no package $deb"; done
tarball=$(clean_root_tarball "$arch" "" "$repo/build/debian-roots/$arch.tar.gz")
temporary_root

echo "== piuparts: install, remove and purge in a clean root"
# Both packages from a repository of their own, by name, so that apt sees the one's
# dependency on the other.
mkdir -p "$work/testdebs"
cp "${debs[@]}" "$work/testdebs/"
(cd "$work/testdebs" && dpkg-scanpackages --multiversion . > Packages 2> /dev/null)
$sudo piuparts --basetgz="$tarball" --keep-sources-list --distribution=bookworm --warn-on-others \
    --tmpdir="$work" --bindmount="$work/testdebs" --testdebs-repo="$work/testdebs" \
    --apt vexlopi-example gstreamer1.0-vexlopi > "$work/piuparts.log" 2>&1 || { tail -n 40 "$work/piuparts.log"; fail "piuparts"; }
grep -E 'INFO: PASS' "$work/piuparts.log"

echo "== autopkgtest: debian/tests in a chroot of a clean root"
mkdir -p "$work/source"
unpack_root "$tarball" "$root"
# The source as the package was built from it, without the build's output.
(cd "$repo" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$work/source"
$sudo autopkgtest --apt-upgrade --output-dir="$work/autopkgtest" "${debs[@]}" "$work/source" -- chroot "$root" \
    > "$work/autopkgtest.log" 2>&1 || { tail -n 40 "$work/autopkgtest.log"; fail "autopkgtest"; }
grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' "$work/autopkgtest.log"
echo "Debian's package tests pass"
