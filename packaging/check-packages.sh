#!/usr/bin/env bash
# Checks built packages without installing anything, with Debian's tools: lintian on the
# source and every binary package, every tag shown and every level failing (pedantic and
# information tags included); hardening-check on every ELF file the binary packages
# install, and that none carries a RUNPATH or RPATH; the AppStream files as installed. Every check runs, and the end says which
# failed. What debhelper guarantees (compressed documents, stripped binaries, the control
# file) is not checked again here. packaging/test-check-packages.sh proves that each
# check fails on what it checks.
# usage: check-packages.sh CHANGES...
set -euo pipefail
failed=()

# The binary packages a .changes lists, debug symbols left out: they hold no program.
binary_packages() {
    sed -n 's/^ [0-9a-f]\{64\} [0-9]* \([^ ]*\.deb\)$/\1/p' "$1" | grep -v -- '-dbgsym_' | sort -u
}

# hardening_exceptions FILE: the hardening-check switches for FILE (its path in the
# package) from the exceptions list beside this script, each with its reason there.
hardening_exceptions() {
    awk -v path="$1" '$1 == path { $1 = ""; print }' "$(dirname "$0")/hardening-exceptions"
}

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# No ELF file names a library search path of its own: the programs take the camera
# library the system's loader finds, or the simulated one through the launcher's rule,
# and a RUNPATH would put one library ahead of the other behind the launcher's back.
check_search_path() {
    local file=$1 path=$2 found
    found=$(readelf -d -W "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\1 \2/p')
    if [ -n "$found" ]; then
        echo "$path: $found"
        failed+=("search path: $path")
    fi
}

check_hardening() {
    local dir=$1 file path
    while IFS= read -r -d '' file; do
        is_elf "$file" || continue
        path=${file#"$dir"/}
        # Debian 12's dpkg-buildflags has no control-flow protection to give
        # (-fcf-protection came with dpkg 1.22): not asked for.
        # shellcheck disable=SC2046 # the exceptions are switches, one word each
        hardening-check --nocfprotection $(hardening_exceptions "$path") "$file" ||
            failed+=("hardening-check: $path")
        check_search_path "$file" "$path"
    done < <(find "$dir" -type f -print0 | sort -z)
}

for changes in "$@"; do
    echo "== $changes"
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" ||
        failed+=("lintian: $changes")
    for deb in $(binary_packages "$changes"); do
        dir=$(mktemp -d)
        dpkg-deb -x "$(dirname "$changes")/$deb" "$dir"
        check_hardening "$dir"
        if [ -d "$dir/usr/share/metainfo" ]; then
            appstreamcli validate-tree --no-net --pedantic "$dir" || failed+=("appstreamcli: $deb")
        fi
        rm -rf "$dir"
    done
done
if [ "${#failed[@]}" -gt 0 ]; then
    printf 'FAIL: %s\n' "${failed[@]}"
    exit 1
fi
echo "packages checked"
