#!/usr/bin/env bash
# make deps takes a package for installed in every state in which dpkg has it installed
# (installed, and with triggers pending or awaited) and installs it in every other: run
# with a dpkg-query that reports the state and an apt-get that only says what it was
# asked, both first on the PATH.
# usage: deps_states.sh SOURCE-TREE
set -euo pipefail
tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || command -v sudo > /dev/null || { echo "SKIP: neither root nor sudo"; exit 77; }
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" << 'FAKE'
#!/bin/sh
[ -n "$FAKE_STATUS" ] && echo "$FAKE_STATUS"
FAKE
cat > "$work/bin/apt-get" << 'FAKE'
#!/bin/sh
echo "apt-get was asked: $*"
FAKE
# sudo, where the test does not run as root, passes the PATH on.
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*

while IFS='|' read -r status expected; do
    out=$(FAKE_STATUS=$status PATH="$work/bin:$PATH" make --no-print-directory -C "$tree" deps PACKAGES=fixture-package 2>&1) ||
        fail "make deps with '$status': $out"
    case $expected in
        installed) [[ $out != *"apt-get was asked"* ]] || fail "'$status' taken for missing: $out" ;;
        missing) [[ $out == *"Installing missing packages: fixture-package"* && $out == *"apt-get was asked: "*"install -y --no-install-recommends fixture-package"* ]] ||
                     fail "'$status' not installed: $out" ;;
    esac
    echo "ok   '${status:-no record}': $expected"
done << 'STATES'
install ok installed|installed
install ok triggers-pending|installed
install ok triggers-awaited|installed
install ok half-configured|missing
install ok unpacked|missing
deinstall ok config-files|missing
unknown ok not-installed|missing
|missing
STATES
echo "make deps reads dpkg's states as it should"
