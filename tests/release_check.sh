#!/usr/bin/env bash
# The release check on small git histories of its own: it passes a tagged release and a
# newer version after the tag, and fails the same version after the tag, a tagged commit
# whose changelog says another version, and an entry dated ahead; without git or without a
# tag it passes.
# usage: release_check.sh RELEASE-CHECK
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@invalid GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@invalid

# entry VERSION [DATE]: the tree's changelog gets a newest entry.
entry() {
    mkdir -p "$work/tree/debian"
    { printf 'fixture (%s) unstable; urgency=medium\n\n  * A change.\n\n -- T <t@invalid>  %s\n\n' \
        "$1" "${2:-Fri, 01 Jan 2027 12:00:00 +0000}"
      cat "$work/tree/debian/changelog" 2> /dev/null || true; } > "$work/changelog.new"
    mv "$work/changelog.new" "$work/tree/debian/changelog"
}
commit() { git -C "$work/tree" add -A && git -C "$work/tree" commit -qm "$1"; }
# expect STATUS TEXT: the check on the tree ends with STATUS and says TEXT.
expect() {
    local got=0
    "$check" "$work/tree" > "$work/out" 2>&1 || got=$?
    [ "$got" = "$1" ] && grep -qF -- "$2" "$work/out" ||
        { cat "$work/out"; fail "expected status $1 and '$2'"; }
    echo "ok   status $1: $(head -n 1 "$work/out")"
}

entry 1.0.0
expect 0 "no git history here, the changelog says 1.0.0"
git init -q "$work/tree"
commit "first"
expect 0 "no release tagged yet"
git -C "$work/tree" tag -a v1.0.0 -m 1.0.0
expect 0 "1.0.0, tagged v1.0.0"
echo change > "$work/tree/file"
commit "a change after the release"
expect 1 "commits since the release v1.0.0 (1), but the changelog's newest entry is 1.0.0"
entry 1.1.0
commit "its entry"
expect 0 "1.1.0, newer than v1.0.0 (commits since: 2)"
git -C "$work/tree" tag -a v1.2.0 -m 1.2.0
expect 1 "this commit is tagged v1.2.0, but the changelog's newest entry is 1.1.0"
entry 1.3.0 "Fri, 01 Jan 2100 12:00:00 +0000"
expect 1 "the changelog's newest entry (1.3.0) is dated Fri, 01 Jan 2100 12:00:00 +0000, still to come"
echo "the release check passes and fails where it should"
