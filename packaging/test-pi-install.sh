#!/usr/bin/env bash
# The Raspberry Pi packages proven by use. For each package: a clean Debian 12 (bookworm)
# root file system of its architecture (mmdebstrap, from the archive this machine's apt
# uses; cached under build/pi-roots/ while its inputs are unchanged), into which apt
# installs the package from the plain archive. There the launcher starts under xvfb-run
# (the ARM programs run through the registered qemu user-mode handlers) and is driven as
# a user would (Enum. Devices, Mode "Free Running", Start) until a live profile is on the
# screen; the camera library it maps is checked, the simulated one and then a "maker's"
# one in /usr/local/lib; the GStreamer element (gstreamer1.0-vexlopi, installed beside it)
# runs one pipeline with the simulated library loaded by its path; the purge must leave
# no file of either package behind.
# Nothing is installed on this machine but the tools (as `make deps` does). It skips only
# when the machine does not allow it: no binfmt_misc, or no privilege to enter a chroot.
# usage: test-pi-install.sh DEB...   (each vexlopi-example .deb, its gstreamer1.0-vexlopi
#                                      .deb beside it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
cache=$repo/build/pi-roots
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

skip() { echo "SKIP: $*"; exit 0; }
fail() { echo "FAIL: $*"; exit 1; }

if [ -n "$sudo" ] && ! command -v sudo > /dev/null; then
    skip "neither root nor sudo: a chroot cannot be entered"
fi
$sudo chroot / /bin/true 2> /dev/null || skip "this machine does not allow entering a chroot (no privilege)"

# The registered qemu handlers run the ARM programs; on a fresh machine binfmt_misc may
# not be mounted yet.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/status" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2> /dev/null || skip "binfmt_misc cannot be mounted here"
fi
handler_of() { case $1 in arm64) echo qemu-aarch64 ;; armhf) echo qemu-arm ;; *) echo "" ;; esac; }

. "$here/clean-root.sh"
root_packages=xvfb,xauth

work=$(mktemp -d)
root=""
cleanup() {
    [ -z "$root" ] || remove_root "$root"
    rm -rf "$work"
}
trap cleanup EXIT

# The path of libvexlopi that a process in the root maps (inside the root); waited for
# while the program starts under emulation.
mapped_library() {
    local deadline=$((SECONDS + 300)) p maps mapped
    while [ "$SECONDS" -lt "$deadline" ]; do
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2> /dev/null)" = "$root" ] || continue
            maps=$($sudo cat "$p/maps" 2> /dev/null || true)
            mapped=$(printf '%s\n' "$maps" | sed -n 's|.* \(/[^ ]*libvexlopi\.so[^ ]*\)$|\1|p' | head -n 1)
            [ -n "$mapped" ] && { echo "${mapped#"$root"}"; return 0; }
        done
        sleep 0.5
    done
    echo ""
}

# A display number that neither this machine nor a root uses.
free_display() {
    local n sockets
    sockets=$(cat /proc/net/unix)
    for n in $(seq 90 189); do
        [ -e "/tmp/.X$n-lock" ] && continue
        [[ $sockets == *"/tmp/.X11-unix/X$n"* ]] && continue
        echo "$n"; return 0
    done
    fail "no free X display number"
}

# expect_library NAME EXPECTED: the launcher, started in the root on the offscreen
# platform, maps EXPECTED (a path inside the root, behind its links).
expect_library() {
    local name=$1 expected pid got
    expected=$($sudo chroot "$root" readlink -f "$2")
    # Killed below on purpose: the subshell takes the kill's report, which the shell would
    # otherwise print as if the program had crashed.
    ($sudo chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root QT_QPA_PLATFORM=offscreen \
        VEXLO_SIMCAM_STATE_DIR=/tmp/state /usr/bin/vexlopi-example > "$work/offscreen.log" 2>&1 || true) 2> /dev/null &
    pid=$!
    got=$(mapped_library)
    stop_processes_in "$root"
    wait "$pid" 2> /dev/null || true
    [ "$got" = "$expected" ] || { cat "$work/offscreen.log"; fail "$name: maps '${got:-nothing}', expected $expected"; }
    echo "ok   $name: maps $got"
}

for deb in "$@"; do
    deb=$(readlink -f "$deb")
    gstdeb=${deb%/*}/gstreamer1.0-vexlopi_${deb##*/vexlopi-example_}
    [ -f "$gstdeb" ] || fail "no $gstdeb beside $deb"
    arch=$(dpkg-deb -f "$deb" Architecture)
    handler=$(handler_of "$arch")
    [ -n "$handler" ] || fail "$deb is no Raspberry Pi package ($arch)"
    start=$SECONDS
    echo "== $deb ($arch)"
    $sudo update-binfmts --enable "$handler" > /dev/null 2>&1 || true
    grep -qx enabled "$binfmt/$handler" 2> /dev/null || fail "the $handler handler is not registered (qemu-user-static)"
    tarball=$(clean_root_tarball "$arch" "$root_packages" "$cache/$arch.tar")

    mkdir -p "$work/root-$arch"
    root=$(readlink -f "$work/root-$arch")
    # Downloads are kept for the next run; what is installed is not.
    unpack_root "$tarball" "$root" "$cache/$arch-archives"
    $sudo cp "$deb" "$gstdeb" "$root/tmp/"
    in_root() { $sudo chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

    in_root apt-get update -q > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update in the $arch root"; }
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "./tmp/${deb##*/}" "./tmp/${gstdeb##*/}" \
        gstreamer1.0-tools > "$work/apt.log" 2>&1 ||
        { tail -n 30 "$work/apt.log"; fail "the $arch package could not be installed from the plain archive"; }
    echo "ok   installed with apt: $(grep -c '^Setting up' "$work/apt.log") packages set up"

    # The three clicks under xvfb-run inside the root; this machine's X tools watch its
    # screen through the X server's abstract socket, and the window test drives it. On a
    # loaded machine xvfb-run can start the program before the emulated X server listens:
    # the program waits (up to 120 s) for the server's socket first.
    display=$(free_display)
    $sudo tee "$root/usr/local/bin/under-xvfb" > /dev/null << WRAPPER
#!/bin/sh
exec xvfb-run -n $display -s "-ac -screen 0 1280x800x24" /bin/sh -c '
    for _ in \$(seq 1 1200); do [ -S /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
    exec "\$@"' sh "\$@"
WRAPPER
    $sudo chmod +x "$root/usr/local/bin/under-xvfb"
    mkdir -p "$work/e2e-$arch"
    DISPLAY=:$display VEXLO_EMULATOR="" VEXLO_E2E_LAUNCH="$sudo chroot $root /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root /usr/local/bin/under-xvfb" \
        "$repo/tests/e2e_window.sh" /usr/bin/vexlopi-example "$repo/build/default/bin/e2e_profile_check" \
        "$work/e2e-$arch" || fail "the program in the $arch root did not show a live profile"
    stop_processes_in "$root"

    expect_library "simulated library" /usr/lib/vexlopi-example/simcam/libvexlopi.so.1
    # The command-line tool through the same launcher, as on a Pi without a screen.
    tool() { in_root env VEXLO_SIMCAM_STATE_DIR=/tmp/state /usr/bin/vexlopi-tool "$@"; }
    tool list | grep -F "0: VLC-1024 (sim), serial SIM00001" > /dev/null || fail "vexlopi-tool list in the $arch root"
    tool info > "$work/info" && grep -Fx "Product: VLC-1024 (sim)" "$work/info" > /dev/null ||
        fail "vexlopi-tool info in the $arch root"
    tool stream --frames 10 --exposure 1000 --samples > "$work/frames" || fail "vexlopi-tool stream in the $arch root"
    [ "$(wc -l < "$work/frames")" -eq 10 ] || fail "vexlopi-tool stream --frames 10 gave $(wc -l < "$work/frames") lines"
    echo "ok   vexlopi-tool: list, info, stream --frames 10"
    # One pipeline: three buffers of 100 lines of 1024 16-bit samples into a file.
    in_root env VEXLO_SIMCAM_STATE_DIR=/tmp/state GST_DEBUG=vexlopi:4 gst-launch-1.0 -q vexlopisrc num-buffers=3 \
        lines-per-buffer=100 exposure-time=1000 ! filesink location=/tmp/lines.raw > "$work/gst.log" 2>&1 ||
        { tail -n 20 "$work/gst.log"; fail "gst-launch-1.0 in the $arch root"; }
    grep -F "camera library: /usr/lib/vexlopi-example/simcam/libvexlopi.so.1, the simulated camera" "$work/gst.log" \
        > /dev/null || { tail -n 20 "$work/gst.log"; fail "the element's camera library in the $arch root"; }
    [ "$($sudo stat -c %s "$root/tmp/lines.raw")" -eq $((3 * 100 * 2048)) ] || fail "the pipeline's file in the $arch root"
    echo "ok   gst-launch-1.0 vexlopisrc: 300 lines with the simulated library loaded by its path"
    $sudo cp "$root/usr/lib/vexlopi-example/simcam/libvexlopi.so.1" "$root/usr/local/lib/libvexlopi.so.1"
    in_root ldconfig
    expect_library "maker's library in /usr/local/lib" /usr/local/lib/libvexlopi.so.1
    in_root env GST_DEBUG=vexlopi:4 gst-inspect-1.0 vexlopisrc > "$work/gst.log" 2>&1 ||
        { tail -n 20 "$work/gst.log"; fail "gst-inspect-1.0 in the $arch root"; }
    grep -F "camera library: /usr/local/lib/libvexlopi.so.1, found by the system's loader" "$work/gst.log" > /dev/null ||
        { grep -i 'camera library' "$work/gst.log"; fail "the element did not load the maker's library in the $arch root"; }
    echo "ok   vexlopisrc loads the maker's library in /usr/local/lib"
    $sudo rm -f "$root/usr/local/lib/libvexlopi.so.1"
    in_root ldconfig

    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y gstreamer1.0-vexlopi vexlopi-example > "$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; fail "the purge"; }
    left=""
    while read -r path; do
        path=${path#.}
        if [ -n "$path" ] && { [ -e "$root$path" ] || [ -L "$root$path" ]; } && [ ! -d "$root$path" ]; then
            left="$left $path"
        fi
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t; dpkg-deb --fsys-tarfile "$gstdeb" | tar -t)
    for dir in /usr/lib/vexlopi-example /usr/share/doc/vexlopi-example /usr/share/doc/gstreamer1.0-vexlopi; do
        [ -e "$root$dir" ] && left="$left $dir"
    done
    [ -z "$left" ] || fail "the purge left:$left"
    echo "ok   purged: no file of the package left"

    remove_root "$root"
    root=""
    echo "== $arch: installed, started, streamed and purged in $((SECONDS - start)) s"
done
echo "the Raspberry Pi packages install, run and purge on clean systems"
