#!/usr/bin/env bash
# Installs this machine's package, starts the program through its launcher and checks
# which camera library it maps: the simulated one from the package's private folder when
# the system's loader finds none, and a "maker's" library the loader finds through
# LD_LIBRARY_PATH (a copy in a temporary folder) when there is one; then purges the package.
# Also an upgrade from the old package of the simulated library. Refuses to run when
# either package is installed already, so no user's copy is touched.
# usage: test-package.sh DEB
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
# apt_get WHAT ARGS...: apt-get as root, waiting for another apt or dpkg to finish first.
apt_get() {
    local what=$1
    shift
    "$here/apt-wait.sh" "$what" $sudo env DEBIAN_FRONTEND=noninteractive \
        apt-get -q -o DPkg::Lock::Timeout=600 "$@"
}
for name in vexlopi-example vexlopi-example-simcam; do
    if dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -q 'install ok installed'; then
        echo "$name is installed on this machine: not testing over it (remove it first)"; exit 1
    fi
done
work=$(mktemp -d)
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
    apt_get "purging the test's packages" purge -y vexlopi-example vexlopi-example-simcam > /dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# An upgrade from the two packages of 1.0.0: the old package of the simulated library,
# which put it beside the program, goes, and with it that library.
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
apt_get "installing the old package" install -y "$work/old-simcam.deb" > /dev/null
apt_get "installing the package" install -y --no-install-recommends "$deb" > /dev/null
if dpkg-query -W -f='${Status}\n' vexlopi-example-simcam 2>/dev/null | grep -q 'install ok installed' ||
    [ -e /usr/lib/vexlopi-example/libvexlopi.so.1 ]; then
    echo "FAIL: the old simulated library is still installed beside the program"; exit 1
fi
echo "ok   upgrade: vexlopi-example-simcam removed, no library beside the program"
private=/usr/lib/vexlopi-example/simcam
[ "$(stat -c %U "$private")" = root ] && [ "$(stat -c %a "$private")" = 755 ] || { echo "$private is not root's alone"; exit 1; }

# start NAME LD_LIBRARY_PATH EXPECTED-LIBRARY: the launched program maps that library.
start() {
    local name=$1 path=$2 expected=$3
    env -u LD_LIBRARY_PATH ${path:+LD_LIBRARY_PATH="$path"} QT_QPA_PLATFORM=offscreen \
        VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" vexlopi-example > "$work/log" 2>&1 &
    pid=$!
    local mapped=""
    for _ in $(seq 1 100); do
        mapped=$(grep -o '/[^ ]*libvexlopi\.so[^ ]*' "/proc/$pid/maps" 2>/dev/null | head -n 1 || true)
        [ -n "$mapped" ] && break
        sleep 0.1
    done
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "FAIL $name: the program ended:"; cat "$work/log"; exit 1; }
    [ "$(readlink -f "$mapped")" = "$(readlink -f "$expected")" ] ||
        { echo "FAIL $name: maps $mapped, expected $expected"; exit 1; }
    environment=$(tr '\0' '\n' < "/proc/$pid/environ" | grep '^LD_LIBRARY_PATH=' || true)
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    echo "ok   $name: maps $mapped (${environment:-no LD_LIBRARY_PATH})"
}

start "no maker's library" "" "$private/libvexlopi.so.1"
mkdir "$work/maker"
cp "$private/libvexlopi.so.1" "$work/maker/libvexlopi.so.1"
start "maker's library found by the loader" "$work/maker" "$work/maker/libvexlopi.so.1"
start "empty elements are dropped" ":$work/maker::" "$work/maker/libvexlopi.so.1"
[ "$environment" = "LD_LIBRARY_PATH=$work/maker" ] || { echo "FAIL: the program got $environment"; exit 1; }
start "an inherited path without the library" "$work" "$private/libvexlopi.so.1"
[ "$environment" = "LD_LIBRARY_PATH=$private:$work" ] || { echo "FAIL: the program got $environment"; exit 1; }
tool=$(env -u LD_LIBRARY_PATH VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" vexlopi-tool list) ||
    { echo "FAIL: vexlopi-tool list ended with $?"; exit 1; }
[[ $tool == "0: VLC-1024 (sim), serial SIM00001"* ]] || { echo "FAIL: vexlopi-tool list said: $tool"; exit 1; }
echo "ok   vexlopi-tool list: $(wc -l <<< "$tool") cameras"
echo "installed package: the launcher chooses the library as it should"
