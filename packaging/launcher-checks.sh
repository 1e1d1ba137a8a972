#!/usr/bin/env bash
# Run as root inside a clean root by test-package.sh. An upgrade from the two packages of
# 1.0.0: the old package of the simulated library, which put it beside the program, goes
# with it. Then the program, started through its launcher, maps the simulated library from
# the package's private folder when the system's loader finds none, and a "maker's"
# library the loader finds through LD_LIBRARY_PATH (a copy in a temporary folder) when
# there is one; the tool starts through the same launcher.
# usage: launcher-checks.sh DEB
set -euo pipefail
deb=$1
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -q "$@"; }

old=$work/old-simcam
mkdir -p "$old/DEBIAN" "$old/usr/lib/vexlopi-example"
printf 'stand-in' > "$old/usr/lib/vexlopi-example/libvexlopi.so.1"
cat > "$old/DEBIAN/control" <<CONTROL
Package: vexlopi-example-simcam
Version: 1.0.0
Architecture: $(dpkg --print-architecture)
Maintainer: Vexlo <support@vexlo.invalid>
Description: simulated camera library of vexlopi-example 1.0.0 (test)
CONTROL
dpkg-deb --build --root-owner-group "$old" "$work/old-simcam.deb" > /dev/null
apt_get update > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
apt_get install -y "$work/old-simcam.deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the old package"; }
apt_get install -y --no-install-recommends "$deb" > "$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log"; fail "the package could not be installed"; }
if dpkg-query -W -f='${Status}\n' vexlopi-example-simcam 2>/dev/null | grep -q 'install ok installed' ||
    [ -e /usr/lib/vexlopi-example/libvexlopi.so.1 ]; then
    fail "the old simulated library is still installed beside the program"
fi
echo "ok   upgrade: vexlopi-example-simcam removed, no library beside the program"
private=/usr/lib/vexlopi-example/simcam
[ "$(stat -c %U "$private")" = root ] && [ "$(stat -c %a "$private")" = 755 ] || fail "$private is not root's alone"

# start NAME LD_LIBRARY_PATH EXPECTED-LIBRARY: the launched program maps that library.
start() {
    local name=$1 path=$2 expected=$3 mapped=""
    env -u LD_LIBRARY_PATH ${path:+LD_LIBRARY_PATH="$path"} QT_QPA_PLATFORM=offscreen \
        VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" vexlopi-example > "$work/log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        mapped=$(grep -o '/[^ ]*libvexlopi\.so[^ ]*' "/proc/$pid/maps" 2>/dev/null | head -n 1 || true)
        [ -n "$mapped" ] && break
        sleep 0.1
    done
    sleep 1
    kill -0 "$pid" 2>/dev/null || { cat "$work/log"; fail "$name: the program ended"; }
    [ "$(readlink -f "$mapped")" = "$(readlink -f "$expected")" ] || fail "$name: maps $mapped, expected $expected"
    environment=$(tr '\0' '\n' < "/proc/$pid/environ" | grep '^LD_LIBRARY_PATH=' || true)
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    echo "ok   $name: maps $mapped (${environment:-no LD_LIBRARY_PATH})"
}

start "no maker's library" "" "$private/libvexlopi.so.1"
mkdir "$work/maker"
cp "$private/libvexlopi.so.1" "$work/maker/libvexlopi.so.1"
start "maker's library found by the loader" "$work/maker" "$work/maker/libvexlopi.so.1"
start "empty elements are dropped" ":$work/maker::" "$work/maker/libvexlopi.so.1"
[ "$environment" = "LD_LIBRARY_PATH=$work/maker" ] || fail "the program got $environment"
start "an inherited path without the library" "$work" "$private/libvexlopi.so.1"
[ "$environment" = "LD_LIBRARY_PATH=$private:$work" ] || fail "the program got $environment"
tool=$(env -u LD_LIBRARY_PATH VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" vexlopi-tool list) ||
    fail "vexlopi-tool list ended with $?"
[[ $tool == "0: VLC-1024 (sim), serial SIM00001"* ]] || fail "vexlopi-tool list said: $tool"
echo "ok   vexlopi-tool list: $(wc -l <<< "$tool") cameras"
echo "installed package: the launcher chooses the library as it should"
