#!/usr/bin/env bash
# Runs a command of the package manager (apt-get, dpkg) so that another apt or dpkg that
# holds the package manager's locks (unattended upgrades, PackageKit, a second install)
# is waited for, up to 600 s, instead of failing the build. Says once that it waits, and
# for what.
# - apt-get install and purge wait by themselves when given -o DPkg::Lock::Timeout=600;
#   the "Waiting for cache lock" they repeat every second is said here once.
# - apt-get update (the package lists' lock) has no such option, and dpkg
#   --add-architecture takes no lock at all: the locks are waited for before the
#   command starts (looked at every 0.1 s: between two runs of another apt they are
#   free only for a moment), and a command that still fails for a lock taken in
#   between runs again.
# usage: apt-wait.sh WHAT COMMAND...   (WHAT says what the command is for)
set -uo pipefail
what=$1
shift
deadline=$((SECONDS + 600))
locks="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"
lock_error='Could not get lock|lock was locked by another process|Unable to lock|Unable to acquire the dpkg frontend lock'
errors=$(mktemp)
said=$errors.said
trap 'rm -f "$errors" "$said"' EXIT

# Said once, also from the pipeline's subshell below: a file remembers it.
say_waiting() {
    [ -e "$said" ] && return 0
    echo "$what: waiting up to 600 s for the package manager, whose lock another apt or dpkg holds${1:+ ($1)}" >&2
    : > "$said"
}

# The first of the locks that a process holds, from /proc/locks (device and inode, so
# that any user can tell, without reading other processes' files).
held_lock() {
    local f id
    for f in $locks; do
        id=$(stat -c '%Hd %Ld %i' "$f" 2> /dev/null) || continue
        id=$(printf '%02x:%02x:%s' $id)
        grep -E "^[0-9]+: +(POSIX|OFDLCK) +ADVISORY +WRITE +[-0-9]+ +$id " /proc/locks > /dev/null && { echo "$f"; return 0; }
    done
    return 1
}

# An install or removal given apt's own lock timeout waits by itself (apt-get update
# does not, whatever it is given).
waits_itself=""
case " $* " in
    *" update "*) ;;
    *" DPkg::Lock::Timeout="*) waits_itself=yes ;;
esac

while :; do
    while [ -z "$waits_itself" ] && lock=$(held_lock) && [ "$SECONDS" -lt "$deadline" ]; do
        say_waiting "$lock"
        sleep 0.1
    done
    # stderr is kept to tell a lock from any other failure.
    "$@" 2> "$errors" | while IFS= read -r line; do
        case $line in
            "Waiting for cache lock: "*) say_waiting "${line#Waiting for cache lock: }" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done
    status=${PIPESTATUS[0]}
    if [ "$status" = 0 ] || ! grep -E "$lock_error" "$errors" > /dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        cat "$errors" >&2
        exit "$status"
    fi
    say_waiting "$(grep -m 1 -E "$lock_error" "$errors")"
    sleep 0.1
done
