#!/usr/bin/env bash
# The real window worked with the keyboard alone under the Orca screen reader, on a D-Bus
# session of its own with its accessibility bus, under openbox (Orca follows the active
# window). Orca's speech goes through speech-dispatcher to an output module that appends
# each utterance to a file (no audio: ALSA's null device); orca_window.py sends the keys
# and checks what Orca said. Run inside a virtual X server (with_xvfb.sh).
# Exit 77 (skipped) where Orca is not installed or does not speak, unless
# VEXLO_REQUIRE_ORCA=1 (CI), where that is a failure.
# usage: orca_window.sh PROGRAM OUTDIR
set -uo pipefail
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
cannot() {
    echo "orca_window: $*"
    if [ "${VEXLO_REQUIRE_ORCA:-0}" = 1 ]; then exit 1; fi
    exit 77
}
for tool in orca speech-dispatcher openbox xdotool dbus-run-session; do
    command -v "$tool" > /dev/null || cannot "$tool is not installed"
done
if [ "${3:-}" != inside ]; then
    rm -rf "$out"
    mkdir -p "$out"
    exec dbus-run-session -- "$0" "$program" "$out" inside
fi

# A home of the run's own: speech-dispatcher's and ALSA's settings, Orca's defaults.
export HOME=$out/home XDG_CONFIG_HOME=$out/home/.config XDG_DATA_HOME=$out/home/.local/share
export XDG_CACHE_HOME=$out/home/.cache XDG_RUNTIME_DIR=$out/run
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" << 'CONF'
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
LanguageDefaultModule "en" "capture"
AudioOutputMethod "alsa"
CONF
# speech-dispatcher quotes the utterance for the shell; one line per utterance.
cat > "$XDG_CONFIG_HOME/speech-dispatcher/modules/capture.conf" << 'CONF'
GenericExecuteSynth "printf '%s\\n' \'$DATA\' >> \"$VEXLO_SPEECH_FILE\""
GenericDelimiters "\n"
GenericCmdDependency "printf"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "capture"
DefaultVoice "capture"
CONF
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
export VEXLO_SPEECH_FILE=$out/speech.txt
: > "$VEXLO_SPEECH_FILE"

pids=()
trap 'kill "${pids[@]}" 2> /dev/null; wait 2> /dev/null' EXIT
openbox > "$out/openbox.log" 2>&1 &
pids+=($!)
# No braille display: Orca would wait on one.
orca --disable braille --disable braille-monitor --debug-file="$out/orca.debug" > "$out/orca.log" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 60))
until grep -q "reader on" "$VEXLO_SPEECH_FILE"; do
    [ "$SECONDS" -lt "$deadline" ] || cannot "Orca did not speak within 60 s: $(tail -n 5 "$out/orca.log")"
    sleep 0.1
done

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb VEXLO_SIMCAM_STATE_DIR=$out/state
"$program" > "$out/program.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/orca_window.py" "$VEXLO_SPEECH_FILE"
status=$?
kill -0 "${pids[2]}" 2> /dev/null || { echo "the program ended:"; tail -n 20 "$out/program.log"; status=1; }
[ $status = 0 ] || { echo "--- what Orca said:"; cat "$VEXLO_SPEECH_FILE"; }
exit $status
