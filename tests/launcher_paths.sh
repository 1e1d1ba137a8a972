#!/usr/bin/env bash
# The launcher trusts no path it inherits. From a staged install (nothing installed on the
# machine), it is started from a working directory that holds a planted camera library
# and planted copies of the tools a shell script might call, with hostile LD_LIBRARY_PATH
# and PATH values: the program must map the library it would map without them, no planted
# tool may run, and the program must get the user's PATH back.
# usage: launcher_paths.sh BUILD-DIR
set -euo pipefail
build=$(readlink -f "$1")
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$work/usr" > /dev/null
launcher=$work/usr/bin/vexlopi-example
private=$work/usr/lib/vexlopi-example/simcam/libvexlopi.so.1

# The working directory: a camera library where a relative element would find it, and
# tools that leave a mark when run.
cwd=$work/cwd
mkdir -p "$cwd/lib" "$cwd/marks" "$work/maker"
cp "$private" "$cwd/libvexlopi.so.1"
cp "$private" "$cwd/lib/libvexlopi.so.1"
# and a copy of a library the program needs from the system, which the launcher's trace
# does not look at.
qtcore=$(LD_TRACE_LOADED_OBJECTS=1 "$work/usr/lib/vexlopi-example/vexlopi_example" 2> /dev/null |
    sed -n 's|.*libQt6Core\.so\.6 => \(/[^ ]*\) .*|\1|p')
[ -n "$qtcore" ] || { echo "the program's libQt6Core.so.6 was not found"; exit 1; }
cp "$qtcore" "$cwd/libQt6Core.so.6"
cp "$qtcore" "$cwd/lib/libQt6Core.so.6"
cp "$private" "$work/maker/libvexlopi.so.1"
for tool in readlink dirname grep sed cat uname head tr env sh; do
    for dir in "$cwd" "$cwd/lib"; do
        printf '#!/bin/sh\n: > "%s/marks/%s"\nexit 1\n' "$cwd" "$tool" > "$dir/$tool"
        chmod +x "$dir/$tool"
    done
done

failures=0
# launch NAME EXPECTED-LIBRARY ENV...: started with exactly these variables (and a
# platform that needs no display), the program maps EXPECTED-LIBRARY.
launch() {
    local name=$1 expected=$2
    shift 2
    rm -f "$cwd/marks/"*
    (cd "$cwd" && exec /usr/bin/env -i QT_QPA_PLATFORM=offscreen VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" "$@" \
        "$launcher" > "$work/log" 2>&1) &
    pid=$!
    local mapped="" maps
    for _ in $(seq 1 300); do
        maps=$(cat "/proc/$pid/maps" 2> /dev/null || true)
        mapped=$(printf '%s\n' "$maps" | sed -n 's|.* \(/[^ ]*libvexlopi\.so[^ ]*\)$|\1|p' | head -n 1)
        [ -n "$mapped" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    local environment
    environment=$(tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null || true)
    program_environment=$environment
    program_path=$(printf '%s\n' "$environment" | sed -n 's/^PATH=//p')
    program_has_path=$(printf '%s\n' "$environment" | sed -n '/^PATH=/p' | wc -l)
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    pid=""
    local marks
    marks=$(ls "$cwd/marks")
    local planted
    planted=$(printf '%s\n' "$maps" | sed -n "s|.* \\($cwd/[^ ]*\\)\$|\\1|p" | sort -u | tr '\n' ' ')
    # The library's file, as the maps name it, behind its SONAME link.
    if [ -z "$mapped" ] || [ "$mapped" != "$(readlink -f "$expected")" ] || [ -n "$marks" ] || [ -n "$planted" ]; then
        echo "FAIL $name: maps '${mapped:-nothing}', expected '$expected'; planted tools run: '${marks}';" \
            "planted libraries mapped: '${planted}'"
        sed 's/^/    /' "$work/log"
        failures=$((failures + 1))
    else
        echo "ok   $name: maps $mapped, no planted tool run"
    fi
}

# The library the launcher chooses with a clean environment: the maker's if the system's
# loader finds one, else the private simulated one.
launch "clean environment" "$private" PATH=/usr/bin:/bin
baseline=$private

nl='
'
while IFS='|' read -r name value; do
    value=${value//\\n/$nl}
    launch "LD_LIBRARY_PATH $name" "$baseline" PATH=/usr/bin:/bin "LD_LIBRARY_PATH=$value"
done << 'TABLE'
";"|;
"."|.
"lib"|lib
a blank| 
a newline|\n
"::"|::
relative among empty ones|:.:;lib;
a relative path to a library folder|./lib
TABLE
launch "LD_LIBRARY_PATH a maker's folder after \";\"" "$work/maker/libvexlopi.so.1" PATH=/usr/bin:/bin \
    "LD_LIBRARY_PATH=;$work/maker;."
launch "LD_LIBRARY_PATH a maker's folder" "$work/maker/libvexlopi.so.1" PATH=/usr/bin:/bin \
    "LD_LIBRARY_PATH=$work/maker"

while IFS='|' read -r name value; do
    launch "PATH $name" "$baseline" "PATH=$value" "LD_LIBRARY_PATH=lib"
    if [ "$program_has_path" -ne 1 ] || [ "$program_path" != "$value" ]; then
        echo "FAIL PATH $name: the program got PATH '$program_path'"
        failures=$((failures + 1))
    fi
done << 'TABLE'
"."|.
empty|
"lib"|lib
"." first|.:/usr/bin:/bin
an empty element first|:/usr/bin:/bin
an empty element last|/usr/bin:/bin:
TABLE
# Qt's plugin paths: only absolute folders reach the program, in order.
while IFS='|' read -r name variable value expected; do
    launch "$variable $name" "$baseline" PATH=/usr/bin:/bin "$variable=$value"
    got=$(printf '%s\n' "$program_environment" | sed -n "s/^$variable=//p")
    had=$(printf '%s\n' "$program_environment" | sed -n "/^$variable=/p" | wc -l)
    if [ "$got" != "$expected" ] || { [ -z "$expected" ] && [ "$had" -ne 0 ]; }; then
        echo "FAIL $variable $name: the program got '$got' ($had), expected '${expected:-no $variable}'"
        failures=$((failures + 1))
    fi
done << TABLE
"."|QT_PLUGIN_PATH|.|
an empty element after one|QT_PLUGIN_PATH|$work/plugins:|$work/plugins
relative among absolute ones|QT_PLUGIN_PATH|/usr/lib/a:plugins:/usr/lib/b::|/usr/lib/a:/usr/lib/b
absolute ones in order|QT_PLUGIN_PATH|/b:/a|/b:/a
"."|QT_QPA_PLATFORM_PLUGIN_PATH|.|
a relative folder|QT_QPA_PLATFORM_PLUGIN_PATH|platforms|
an absolute folder|QT_QPA_PLATFORM_PLUGIN_PATH|$work/platforms|$work/platforms
TABLE
launch "PATH unset" "$baseline" "LD_LIBRARY_PATH=."
[ "$program_has_path" -eq 0 ] || { echo "FAIL PATH unset: the program got PATH '$program_path'"; failures=$((failures + 1)); }

# Started under its link's name, the launcher runs the tool, with the same library rule.
tool_output=$(cd "$cwd" && /usr/bin/env -i PATH=/usr/bin:/bin "LD_LIBRARY_PATH=.:lib" VEXLO_SIMCAM_STATE_DIR="$work/state" VEXLO_SIMCAM_RUNTIME_DIR="$work/runtime" \
    "$work/usr/bin/vexlopi-tool" list 2>&1) || true
if [ "$tool_output" = "$(printf '0: VLC-1024 (sim), serial SIM00001, vendor Vexlo, MCU1 01.03\n1: VLC-2048 (sim), serial SIM00002, vendor Vexlo, MCU1 01.04')" ] &&
    [ -z "$(ls "$cwd/marks")" ]; then
    echo "ok   vexlopi-tool: the tool runs through the launcher's link"
else
    echo "FAIL vexlopi-tool: '$tool_output'"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "the launcher trusts no inherited path" || { echo "$failures failed"; exit 1; }
