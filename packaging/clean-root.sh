# Clean Debian 12 (bookworm) root file systems for the package tests, made by mmdebstrap
# from the archive and the settings this machine's apt uses, as tarballs cached while
# their inputs are unchanged. Sourced by the test scripts; needs `fail` and `sudo` set.

# The archive and the settings this machine's apt uses, for the roots' apt too.
root_sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && root_sources+=("$f")
done
[ "${#root_sources[@]}" -gt 0 ] || fail "this machine's apt names no archive"
root_aptopts=()
for f in /etc/apt/apt.conf.d/*; do
    if [ -f "$f" ] && grep -q '^Acquire' "$f"; then root_aptopts+=("--aptopt=$f"); fi
done

# clean_root_tarball ARCH PACKAGES TARBALL: TARBALL (.tar, or .tar.gz compressed) holds a
# clean root of ARCH with PACKAGES (comma-separated) added; built anew only when its
# inputs change. Prints its path.
clean_root_tarball() {
    local arch=$1 packages=$2 tarball=$3 stamp=$3.inputs inputs
    inputs=$(printf 'bookworm %s %s mmdebstrap %s\n' "$arch" "$packages" "$(mmdebstrap --version)"
             cat "${root_sources[@]}" "${root_aptopts[@]#--aptopt=}")
    mkdir -p "$(dirname "$tarball")"
    if [ -f "$tarball" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
        echo "$tarball"; return 0
    fi
    echo "== building a clean bookworm $arch root (mmdebstrap)" >&2
    # Its name keeps the extension, from which mmdebstrap takes the format.
    local partial
    partial=$(dirname "$tarball")/new-$(basename "$tarball")
    $sudo rm -f "$tarball" "$partial" "$stamp"
    $sudo mmdebstrap --variant=apt --architectures="$arch" ${packages:+--include="$packages"} "${root_aptopts[@]}" \
        bookworm "$partial" "${root_sources[@]}" >&2 || fail "the $arch root could not be built"
    mv "$partial" "$tarball"
    printf '%s' "$inputs" > "$stamp"
    echo "$tarball"
}
