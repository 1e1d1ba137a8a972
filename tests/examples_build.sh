#!/usr/bin/env bash
# The program's and the console sample's source as the package installs them, built with
# the CMakeLists.txt the package ships, from a staged install (nothing installed on the
# machine): once where only the package's simulated library is there, once where a
# "maker's" library (a copy of the stand-in) is found; the console sample run with each.
# usage: examples_build.sh BUILD-DIR
set -euo pipefail
build=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" > /dev/null
examples=$work/usr/share/doc/vexlopi-example/examples
simulated=$work/usr/lib/vexlopi-example/simcam
export VEXLO_SIMCAM_STATE_DIR=$work/state

# build NAME [CMAKE-ARGS...]: the shipped source configured and built in a copy of its own;
# the configure output is kept in $work/NAME.configure.
build() {
    local name=$1
    shift
    cp -r "$examples" "$work/$name"
    # Warnings are errors here: the shipped source builds as cleanly as the tree does.
    cmake -S "$work/$name" -B "$work/$name/build" -DVEXLOPI_SIMULATED_DIR="$simulated" \
        -DCMAKE_CXX_FLAGS="-Werror ${VEXLO_EXAMPLES_CXX_FLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${VEXLO_EXAMPLES_LINKER_FLAGS:-}" \
        "$@" > "$work/$name.configure" 2>&1 || { cat "$work/$name.configure"; exit 1; }
    cmake --build "$work/$name/build" -j "$(nproc)" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
    for program in vexlopi_example vexlopi_sample; do
        [ -x "$work/$name/build/$program" ] || { echo "$name: no $program built"; exit 1; }
        if readelf -d "$work/$name/build/$program" | grep -E 'RPATH|RUNPATH'; then
            echo "$name: $program carries a library path"; exit 1
        fi
    done
}

# run NAME LIBRARY-DIR: the console sample started as the README says, mapping the
# library in LIBRARY-DIR.
run() {
    local name=$1 dir=$2 sample=$work/$1/build/vexlopi_sample
    LD_LIBRARY_PATH=$dir LD_TRACE_LOADED_OBJECTS=1 "$sample" > "$work/libraries" 2>&1 || true
    grep -F "libvexlopi.so.1 => $dir/libvexlopi.so.1 " "$work/libraries" > /dev/null ||
        { cat "$work/libraries"; echo "$name: the sample does not load $dir/libvexlopi.so.1"; exit 1; }
    LD_LIBRARY_PATH=$dir "$sample" 0 1000 5 > "$work/$name.out" 2>&1 || { cat "$work/$name.out"; exit 1; }
    grep -E '^camera 0: VLC-1024 \(sim\) SIM00001, Vexlo$' "$work/$name.out" > /dev/null &&
        grep -E '^frame 5: min ' "$work/$name.out" > /dev/null ||
        { cat "$work/$name.out"; echo "$name: the sample did not read its frames"; exit 1; }
}

build simulated
grep -F "Camera library: the package's simulated $simulated/libvexlopi.so.1" "$work/simulated.configure" > /dev/null ||
    { cat "$work/simulated.configure"; echo "the configure output does not name the simulated library"; exit 1; }
run simulated "$simulated"
echo "ok   with only the package: built against its simulated library, the sample runs with LD_LIBRARY_PATH"

mkdir "$work/maker-lib"
cp "$simulated/libvexlopi.so.1" "$work/maker-lib/"
CMAKE_LIBRARY_PATH=$work/maker-lib build maker
grep -F "Camera library: the maker's $work/maker-lib/libvexlopi.so.1" "$work/maker.configure" > /dev/null ||
    { cat "$work/maker.configure"; echo "the configure output does not name the maker's library"; exit 1; }
run maker "$work/maker-lib"
echo "ok   with a maker's library: built against it, the sample runs with it"
echo "the shipped source builds: $(ls "$examples/src" | wc -l) files in src/, and the console sample"
