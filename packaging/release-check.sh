#!/usr/bin/env bash
# Every change that reaches users is a release of its own. The shipped files are those
# packaging/shipped-files names; the release is the newest entry of debian/changelog, set
# by the newest commit that changed its version. No commit after that one may change a
# shipped file: the next version's entry, committed after them, releases them. Also the
# newest entry is newer than the one below it, and not dated ahead. Without git history
# (a build from the source package) there is nothing to compare.
# usage: release-check.sh [TREE]   (the project's tree, by default this script's)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# version_of: the version on the first line of a changelog read from stdin.
version_of() { sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p'; }

version=$(version_of < debian/changelog)
[ -n "$version" ] || { echo "FAIL: debian/changelog has no version on its first line"; exit 1; }
previous=$(sed -n 's/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' debian/changelog | sed -n 2p)
if [ -n "$previous" ] && ! dpkg --compare-versions "$version" gt "$previous"; then
    echo "FAIL: the changelog's newest entry ($version) is not newer than the one below it ($previous)"; exit 1
fi
# The entry's date is the build's SOURCE_DATE_EPOCH: dpkg keeps the time of every file
# older than it, so a date still to come makes every build's packages differ.
released_at=$(sed -n '0,/^ -- .*>  \(.*\)$/s//\1/p' debian/changelog | tail -n 1)
if [ "$(date -d "$released_at" +%s)" -gt "$(date +%s)" ]; then
    echo "FAIL: the changelog's newest entry ($version) is dated $released_at, still to come"; exit 1
fi
if ! git rev-parse --git-dir > /dev/null 2>&1; then
    echo "release check: no git history here, the changelog says $version"; exit 0
fi
mapfile -t shipped < <(grep -v -e '^#' -e '^$' packaging/shipped-files)

committed=$(git show HEAD:debian/changelog 2> /dev/null | version_of || true)
if [ "$committed" != "$version" ]; then
    # A new entry not committed yet: committed after the changes, it releases them.
    if [ -n "$committed" ] && dpkg --compare-versions "$version" gt "$committed"; then
        echo "release check: $version, newer than the committed $committed (not committed yet)"; exit 0
    fi
    echo "FAIL: the changelog's newest entry ($version) is not newer than the committed one ($committed)"; exit 1
fi

# The commit that set the version: the newest whose changelog's version differs from its
# parent's. A shallow clone may end before it.
set_by=""
while read -r c; do
    if ! git rev-parse -q --verify "$c^" > /dev/null; then
        if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
            echo "release check: $version, but this shallow clone ends before the commit that set it: not checked"
            exit 0
        fi
        set_by=$c; break  # the first commit of all
    fi
    if [ "$(git show "$c:debian/changelog" | version_of)" != "$(git show "$c^:debian/changelog" 2> /dev/null | version_of || true)" ]; then
        set_by=$c; break
    fi
done < <(git rev-list HEAD -- debian/changelog)
[ -n "$set_by" ] || { echo "FAIL: no commit sets the changelog's version $version"; exit 1; }

after=$(git log --format='%h %s' "$set_by..HEAD" -- "${shipped[@]}")
if [ -n "$after" ]; then
    echo "FAIL: shipped files changed after the commit that set $version ($(git log -1 --format=%h "$set_by")):"
    printf '      %s\n' "$after"
    echo "      add an entry for the next version (what changed, for users) to debian/changelog"
    exit 1
fi
pending=$(git status --porcelain --untracked-files=no -- "${shipped[@]}")
echo "release check: $version, set by $(git log -1 --format=%h "$set_by"), no shipped file changed since"
if [ -n "$pending" ]; then
    echo "      (shipped files changed in the work tree: commit them under a new entry)"
fi
