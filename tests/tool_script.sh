# Sourced by the scripts that run the real vexlopi-tool from outside, after they set
# `tool`: `run ARGS...` runs it (under the cross build's emulator, named in
# VEXLO_EMULATOR), `fail WHY` ends the script with the reason.
run() { ${VEXLO_EMULATOR:-} "$tool" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
