#!/usr/bin/env bash
# The release check on small git histories of its own, without tags: it passes a version
# with no shipped file changed since the commit that set it, a change that ships nothing,
# and a new entry not committed yet; it fails a shipped file changed after the version was
# set, an entry not newer than the one below, and an entry dated ahead; without git it
# passes, and a shallow clone that ends before the version's commit says it cannot tell.
# usage: release_check.sh RELEASE-CHECK SHIPPED-FILES
set -euo pipefail
check=$1
shipped=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@invalid GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@invalid
tree=$work/tree

# entry VERSION [DATE]: the tree's changelog gets a newest entry.
entry() {
    mkdir -p "$tree/debian"
    { printf 'fixture (%s) unstable; urgency=medium\n\n  * A change.\n\n -- T <t@invalid>  %s\n\n' \
        "$1" "${2:-Fri, 01 Jan 2027 12:00:00 +0000}"
      cat "$tree/debian/changelog" 2> /dev/null || true; } > "$work/changelog.new"
    mv "$work/changelog.new" "$tree/debian/changelog"
}
# change FILE: a line added to FILE of the tree.
change() { mkdir -p "$(dirname "$tree/$1")" && echo change >> "$tree/$1"; }
commit() { git -C "$tree" add -A && git -C "$tree" commit -qm "$1"; }
# expect STATUS TEXT [TREE]: the check on the tree ends with STATUS and says TEXT.
expect() {
    local got=0
    "$check" "${3:-$tree}" > "$work/out" 2>&1 || got=$?
    [ "$got" = "$1" ] && grep -qF -- "$2" "$work/out" ||
        { cat "$work/out"; fail "expected status $1 and '$2'"; }
    echo "ok   status $1: $(head -n 1 "$work/out")"
}

mkdir -p "$tree/packaging"
cp "$shipped" "$tree/packaging/shipped-files"
change src/main.cpp
change tests/tst_main.cpp
entry 1.0.0
expect 0 "no git history here, the changelog says 1.0.0"
git init -q "$tree"
commit "first"
expect 0 "1.0.0, set by $(git -C "$tree" log -1 --format=%h), no shipped file changed since"

change tests/tst_main.cpp
change bench/bench_main.cpp
commit "a test and a benchmark: nothing shipped"
expect 0 "1.0.0, set by"
change src/main.cpp
expect 0 "shipped files changed in the work tree: commit them under a new entry"
commit "a change to a shipped file"
expect 1 "shipped files changed after the commit that set 1.0.0"
grep -qF "a change to a shipped file" "$work/out" || fail "the offending commit is not named"
change debian/control
entry 1.1.0
expect 0 "1.1.0, newer than the committed 1.0.0 (not committed yet)"
commit "its entry"
expect 0 "1.1.0, set by $(git -C "$tree" log -1 --format=%h)"

# A shallow clone of one commit does not hold the commit before the version's.
change docs/running-window.png
commit "a picture the package installs"
git clone -q --depth 1 "file://$tree" "$work/shallow"
expect 0 "this shallow clone ends before the commit that set it: not checked" "$work/shallow"
expect 1 "shipped files changed after the commit that set 1.1.0"

entry 1.0.5
expect 1 "the changelog's newest entry (1.0.5) is not newer than the one below it (1.1.0)"
git -C "$tree" checkout -q debian/changelog
entry 1.3.0 "Fri, 01 Jan 2100 12:00:00 +0000"
expect 1 "the changelog's newest entry (1.3.0) is dated Fri, 01 Jan 2100 12:00:00 +0000, still to come"
echo "the release check passes and fails where it should"
