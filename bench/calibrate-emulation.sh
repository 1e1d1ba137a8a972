#!/bin/sh
# How fast qemu's user-mode emulation runs standard single-threaded benchmarks, against
# this machine natively: sysbench's cpu test (its figures are published for the boards),
# 7-Zip's LZMA rating and openssl's sha256, from Debian's own amd64, arm64 and armhf
# packages, unpacked into a temporary folder (nothing is installed). For make bench-pi;
# docs/performance.md sets the figures against the boards.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
chmod 755 "$work"  # apt downloads as its own user
cd "$work"
packages="sysbench 7zip openssl libssl3 libluajit-5.1-2 libmariadb3 libpq5 libaio1 libck0 libldap-2.5-0 libsasl2-2"
for arch in amd64 arm64 armhf; do
    mkdir "$arch"
    (cd "$arch" && for p in $packages; do apt-get download -q "$p:$arch" >/dev/null; done)
    for deb in "$arch"/*.deb; do dpkg-deb -x "$deb" "$arch/root"; done
done

# run <arch> <program> [arguments]: the unpacked program, emulated where it is ARM.
run() {
    arch=$1
    shift
    case $arch in
    amd64) emulator= triplet=x86_64-linux-gnu ;;
    arm64) emulator=qemu-aarch64-static triplet=aarch64-linux-gnu ;;
    armhf) emulator=qemu-arm-static triplet=arm-linux-gnueabihf ;;
    esac
    LD_LIBRARY_PATH=$work/$arch/root/usr/lib/$triplet $emulator "$work/$arch/root/usr/bin/$@"
}

echo "standard benchmarks, one thread, 3 runs each: natively, and emulated by qemu"
for arch in amd64 arm64 armhf; do
    for k in 1 2 3; do
        sysbench=$(run "$arch" sysbench cpu --threads=1 --time=10 run 2>/dev/null | sed -n 's/.*events per second: *//p')
        lzma=$(run "$arch" 7zz b -mmt1 -md22 2>/dev/null | awk '/^Tot:/ { print $3 }')
        sha=$(run "$arch" openssl speed -seconds 2 -bytes 16384 sha256 2>/dev/null | awk '/^sha256/ { print $2 }')
        printf "  %-6s sysbench cpu %8s events/s   7-Zip LZMA %5s MIPS   sha256 %11s\n" "$arch" "$sysbench" "$lzma" "$sha"
    done
done
