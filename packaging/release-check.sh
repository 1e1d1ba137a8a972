#!/usr/bin/env bash
# Every change that reaches users is a release of its own: where commits follow the last
# release tag (vVERSION), the newest entry of debian/changelog must be newer than that
# tag, and on the tagged commit itself it must be the tag's version (or a newer one, in a
# work tree with changes not committed yet), and its date must not lie ahead. Without git
# history (a build from the source package) or without a tag there is nothing to compare.
# usage: release-check.sh [TREE]   (the project's tree, by default this script's)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
version=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' debian/changelog)
[ -n "$version" ] || { echo "FAIL: debian/changelog has no version on its first line"; exit 1; }
# The entry's date is the build's SOURCE_DATE_EPOCH: dpkg keeps the time of every file
# older than it, so a date still to come makes every build's packages differ.
released_at=$(sed -n '0,/^ -- .*>  \(.*\)$/s//\1/p' debian/changelog | tail -n 1)
if [ "$(date -d "$released_at" +%s)" -gt "$(date +%s)" ]; then
    echo "FAIL: the changelog's newest entry ($version) is dated $released_at, still to come"; exit 1
fi
if ! git rev-parse --git-dir > /dev/null 2>&1; then
    echo "release check: no git history here, the changelog says $version"; exit 0
fi
if ! tag=$(git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD 2> /dev/null); then
    echo "release check: no release tagged yet, the changelog says $version"; exit 0
fi
released=${tag#v}
since=$(git rev-list --count "$tag..HEAD")
if [ "$since" = 0 ] && [ -n "$(git status --porcelain --untracked-files=no)" ] &&
    dpkg --compare-versions "$version" gt "$released"; then
    echo "release check: $version, newer than $tag (changes not committed yet)"
elif [ "$since" = 0 ]; then
    [ "$version" = "$released" ] ||
        { echo "FAIL: this commit is tagged $tag, but the changelog's newest entry is $version"; exit 1; }
    echo "release check: $version, tagged $tag"
elif dpkg --compare-versions "$version" gt "$released"; then
    echo "release check: $version, newer than $tag (commits since: $since)"
else
    echo "FAIL: commits since the release $tag ($since), but the changelog's newest entry is $version:"
    echo "      add an entry for the next version (what changed, for users) to debian/changelog"
    exit 1
fi
