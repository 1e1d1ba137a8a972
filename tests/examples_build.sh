#!/usr/bin/env bash
# The program's source as the package installs it, built with the CMakeLists.txt the
# package ships, from a staged install (nothing installed on the machine).
# usage: examples_build.sh BUILD-DIR CAMERA-LIBRARY
set -euo pipefail
build=$(readlink -f "$1") library=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" > /dev/null
examples=$work/usr/share/doc/vexlopi-example/examples
cp -r "$examples" "$work/copy"
# Warnings are errors here: the shipped source builds as cleanly as the tree does.
cmake -S "$work/copy" -B "$work/copy/build" -DVEXLOPI_LIBRARY="$library" -DCMAKE_CXX_FLAGS=-Werror > "$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
cmake --build "$work/copy/build" -j "$(nproc)" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
program=$work/copy/build/vexlopi_example
[ -x "$program" ] || { echo "no program built"; exit 1; }
LD_TRACE_LOADED_OBJECTS=1 "$program" > "$work/libraries" 2>&1 || true
grep -F "libvexlopi.so.1 => " "$work/libraries" || { echo "the program does not link libvexlopi.so.1"; exit 1; }
echo "the shipped source builds: $(ls "$examples/src" | wc -l) files in src/"
