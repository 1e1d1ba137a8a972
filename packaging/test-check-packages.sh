#!/usr/bin/env bash
# The package checks fail on what they check: check-packages.sh run on a fixture package
# (packaging/check-fixture/) built five ways must pass it clean, fail it with a lintian
# tag of the information level (an empty folder), with an unhardened program, and with
# a program that carries a RUNPATH or an RPATH, naming in each case the check and the
# file.
# usage: test-check-packages.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# build FORM [PROFILE]: the fixture's .changes, built with that build profile.
build() {
    local form=$1 profile=${2:-}
    mkdir -p "$work/$form"
    cp -r "$here/check-fixture" "$work/$form/vexlopi-check-fixture"
    (cd "$work/$form/vexlopi-check-fixture" &&
        dpkg-buildpackage -b -us -uc ${profile:+-P"$profile"} > "$work/$form.build.log" 2>&1) ||
        { tail -n 30 "$work/$form.build.log"; fail "the $form fixture did not build"; }
    ls "$work/$form"/*.changes
}

# expect FORM STATUS TEXT...: check-packages.sh on FORM ends with STATUS and says each TEXT.
expect() {
    local form=$1 status=$2 changes got=0 text
    shift 2
    changes=$(build "$form" "${profile[$form]}")
    "$here/check-packages.sh" "$changes" > "$work/$form.log" 2>&1 || got=$?
    [ "$got" = "$status" ] || { cat "$work/$form.log"; fail "$form fixture: status $got, expected $status"; }
    for text in "$@"; do
        grep -qF -- "$text" "$work/$form.log" || { cat "$work/$form.log"; fail "$form fixture: no '$text'"; }
    done
    echo "ok   $form fixture: status $status${1:+, said: $*}"
}

declare -A profile=([clean]="" [tagged]=pkg.fixture.tagged [unhardened]=pkg.fixture.unhardened
                   [runpath]=pkg.fixture.runpath [rpath]=pkg.fixture.rpath)
expect clean 0 "packages checked"
expect tagged 1 "I: vexlopi-check-fixture: package-contains-empty-directory [usr/share/vexlopi-check-fixture/]" "FAIL: lintian:"
expect unhardened 1 "Fortify Source functions: no" "Position Independent Executable: no" \
    "FAIL: hardening-check: usr/lib/vexlopi-check-fixture/vexlopi-check-fixture"
for form in runpath rpath; do
    expect "$form" 1 "usr/lib/vexlopi-check-fixture/vexlopi-check-fixture: ${form^^} /usr/lib/vexlopi-check-fixture/private" \
        "FAIL: search path: usr/lib/vexlopi-check-fixture/vexlopi-check-fixture"
done
echo "the package checks fail where they should"
