#!/bin/sh
# Instructions per display update on the main thread and per pass of the reader thread,
# counted by callgrind over count_updates' measured stretch. Usage: count.sh <build dir>
set -eu
program=$1/bin/count_updates
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM

valgrind --tool=callgrind --separate-threads=yes --instr-atstart=no \
    --callgrind-out-file="$out/cg" "$program" >"$out/report" 2>"$out/valgrind.log" || {
    cat "$out/valgrind.log" >&2
    exit 1
}
# One file per thread (the main thread's ends in -01), and more where a thread's counts
# were dumped more than once: only the measured stretch was instrumented, so a thread's
# count is the sum of its files' totals.
thread_total() {
    cat "$out"/cg*-"$1" | sed -n 's/^totals: *\([0-9]*\).*/\1/p' | awk '{ s += $1 } END { print s + 0 }'
}
reader_thread=
for f in "$out"/cg*-*; do
    if grep -q 'TThCamReader::ReadFrames' "$f"; then reader_thread=${f##*-}; fi
done
[ -n "$reader_thread" ] || { echo "count.sh: the reader thread was not counted" >&2; exit 1; }

updates=$(sed -n 's/^display updates //p' "$out/report")
passes=$(sed -n 's/^reader passes //p' "$out/report")
main=$(thread_total 01)
reader=$(thread_total "$reader_thread")
echo "offscreen, 750 x 450 window, 9 pt, 2048 points, 20,000 lines/s:"
awk -v m="$main" -v u="$updates" -v r="$reader" -v p="$passes" 'BEGIN {
    printf "  main thread per display update   %10.0f instructions (%d updates)\n", m / u, u
    printf "  reader thread per pass           %10.0f instructions (%d passes)\n", r / p, p
}'
