# Clean Debian 12 (bookworm) root file systems for the package tests, made by mmdebstrap
# from the archive and the settings this machine's apt uses, as tarballs cached while
# their inputs are unchanged, and unpacked into folders of their own to work in: several
# tests may use one at once. Sourced by the test scripts; needs `fail` and `sudo` set.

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
    # Another test that builds the same root at the same time is waited for.
    local lock
    exec {lock}> "$tarball.lock"
    flock "$lock"
    if [ -f "$tarball" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
        exec {lock}>&-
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
    exec {lock}>&-
    echo "$tarball"
}

# unpack_root TARBALL DIR [ARCHIVES]: DIR holds the root from TARBALL, with /proc, /dev and
# /dev/pts mounted and this machine's resolver; ARCHIVES, where given, is bound to its
# apt download cache, so that downloads are kept for the next run.
unpack_root() {
    local tarball=$1 dir=$2 archives=${3:-}
    mkdir -p "$dir"
    $sudo tar --numeric-owner -xpf "$tarball" -C "$dir"
    $sudo mount -t proc proc "$dir/proc"
    $sudo mount --bind /dev "$dir/dev"
    $sudo mount --bind /dev/pts "$dir/dev/pts"
    if [ -n "$archives" ]; then
        mkdir -p "$archives/partial"
        $sudo mount --bind "$archives" "$dir/var/cache/apt/archives"
    fi
    $sudo cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

# stop_processes_in DIR: every process whose root is DIR, killed.
stop_processes_in() {
    local dir=$1 p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2> /dev/null)" = "$dir" ] && $sudo kill -9 "${p#/proc/}" 2> /dev/null
    done
    return 0
}

# remove_root DIR: its processes stopped, its mounts undone, the folder removed.
remove_root() {
    local dir=$1 m
    [ -d "$dir" ] || return 0
    stop_processes_in "$dir"
    for m in var/cache/apt/archives dev/pts dev proc; do
        mountpoint -q "$dir/$m" 2> /dev/null && $sudo umount -l "$dir/$m"
    done
    $sudo rm -rf --one-file-system "$dir"
}

# temporary_root: sets `work`, a temporary folder of this run's own, and `root`, the folder
# in it for a root to unpack; both removed when the script exits, the root's processes
# and mounts first.
temporary_root() {
    work=$(mktemp -d)
    root=$(readlink -f "$work")/root
    trap 'remove_root "$root"; $sudo rm -rf --one-file-system "$work"' EXIT
}
