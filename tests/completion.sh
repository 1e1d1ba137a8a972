#!/usr/bin/env bash
# vexlopi-tool's bash completion in a real interactive bash, driven through tmux as a user
# types: each line typed with Tab, and the command line or the list bash shows compared.
# usage: completion.sh COMPLETION-FILE
set -euo pipefail
completion=$(readlink -f "$1")
work=$(mktemp -d)
session=vexlo-completion-$$
trap 'tmux -L "$session" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
cat > "$work/rc" <<RC
source /usr/share/bash-completion/bash_completion
source "$completion"
PS1='$ '
bind 'set bell-style none'
bind 'set show-all-if-ambiguous off'
RC
tmux -L "$session" -f /dev/null new-session -d -x 200 -y 50 "env -i TERM=screen HOME=$work PATH=/usr/bin:/bin bash --noprofile --rcfile $work/rc -i"
fail() { echo "FAIL: $*"; tmux -L "$session" capture-pane -p; exit 1; }
pane() { tmux -L "$session" capture-pane -p; }
# until TEXT: waits (up to 10 s) until the pane shows TEXT as a fixed string.
until_shown() {
    for _ in $(seq 100); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
until_shown '$' || fail "bash did not start"
n=0
# complete TYPED KEYS EXPECTED-LINE: types TYPED and KEYS (Tab presses), then a marker;
# once the marker shows, the last command line must read EXPECTED-LINE and the marker.
complete() {
    local typed=$1 keys=$2 expected=$3 marker
    n=$((n + 1)); marker="#m$n"
    tmux -L "$session" send-keys -l -- "$typed"
    for key in $keys; do tmux -L "$session" send-keys "$key"; done
    tmux -L "$session" send-keys -l -- "$marker"
    until_shown "$marker" || fail "'$typed' + $keys: no marker"
    local line
    line=$(pane | grep -F -- "$marker" | tail -1)
    [ "$line" = "\$ $expected$marker" ] || fail "'$typed' + $keys: '$line', not '\$ $expected$marker'"
    tmux -L "$session" send-keys C-u
}
# listed TYPED WORDS...: Tab twice lists exactly WORDS (in bash's columns).
listed() {
    local typed=$1; shift
    n=$((n + 1))
    tmux -L "$session" send-keys C-l
    tmux -L "$session" send-keys -l -- "$typed"
    tmux -L "$session" send-keys Tab Tab
    tmux -L "$session" send-keys -l -- "#l$n"
    until_shown "#l$n" || fail "'$typed': no marker"
    local shown
    shown=$(pane | grep -vF -- '$ ' | tr -s ' \n' '\n\n' | grep -v '^$' | sort | tr '\n' ' ')
    local want
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$shown" = "$want" ] || fail "'$typed' lists '$shown', not '$want'"
    tmux -L "$session" send-keys C-u
}

complete "vexlopi-tool se" Tab "vexlopi-tool set "
complete "vexlopi-tool set mode=f" Tab "vexlopi-tool set mode=free-running "
complete "vexlopi-tool set mode=one-shot full-" Tab "vexlopi-tool set mode=one-shot full-scale="
complete "vexlopi-tool set full-scale=" "Tab" "vexlopi-tool set full-scale="
listed "vexlopi-tool set full-scale=" 2 4
listed "vexlopi-tool set mode=" one-shot ext-trigger free-running
complete "vexlopi-tool set state=r" Tab "vexlopi-tool set state=running "
complete "vexlopi-tool stream --mode e" Tab "vexlopi-tool stream --mode ext-trigger "
complete "vexlopi-tool -d 1 get --j" Tab "vexlopi-tool -d 1 get --json "
complete "vexlopi-tool cap" Tab "vexlopi-tool capture "
complete "vexlopi-tool capture --png" Tab "vexlopi-tool capture --png-level "
complete "vexlopi-tool capture --full-scale 4 --mode o" Tab "vexlopi-tool capture --full-scale 4 --mode one-shot "
complete "vexlopi-tool i2c cl" Tab "vexlopi-tool i2c clock "
complete "vexlopi-tool i2c clock 4" Tab "vexlopi-tool i2c clock 400 "
listed "vexlopi-tool i2c " write read status clock -d --device --serial --help
# No subcommand again where an address, a byte or a count stands.
complete "vexlopi-tool i2c read " "Tab Tab" "vexlopi-tool i2c read "
complete "vexlopi-tool i2c write 40 " "Tab Tab" "vexlopi-tool i2c write 40 "
echo "completion: commands, setting names and values, no subcommand in an argument's place"
