#!/bin/sh
# Instruction counts by callgrind, for make bench-count. Usage: count.sh <build dir>
#  - per display update on the main thread and per pass of the reader thread, over
#    count_updates' measured stretch, and per pass of the plain reader on the same camera
#    at the same rate (count_updates plain), per pass and per frame taken;
#  - per window resize on the main thread while streaming (count_updates resizes, each
#    resize a dump of its own): the median and range over the resizes;
#  - per resize delivered by openbox while xdotool drags the window (count_updates drag);
#  - the whole process up to the chart's first paint, the program against the same
#    widgets from its forms, under a virtual X server and under a headless weston, with
#    the program's start split by where its instructions run.
set -eu
bin=$1/bin
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM

# count_updates under callgrind, one file per thread: count <mode> <name>
count() {
    valgrind --tool=callgrind --separate-threads=yes --instr-atstart=no \
        --callgrind-out-file="$out/$2" "$bin/count_updates" "$1" >"$out/$2.report" 2>"$out/$2.log" || {
        cat "$out/$2.log" >&2
        exit 1
    }
}
# The instructions a callgrind file holds, one line per file.
totals() { sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$@"; }
# One file per thread (the main thread's ends in -01), and more where a thread's counts
# were dumped more than once: only the measured stretch was instrumented, so a thread's
# count is the sum of its files' totals.
thread_total() { totals "$out/$1"*-"$2" | awk '{ s += $1 } END { print s + 0 }'; }
part_total() { totals "$out/$1.$2-$3"; }
reported() { sed -n "s/^$2 //p" "$out/$1.report"; }

# The thread number of the first file of run $1 whose code matches $2, or a failure.
thread_running() {
    for f in "$out/$1"*-*; do
        if grep -q "$2" "$f"; then
            echo "${f##*-}"
            return
        fi
    done
    echo "count.sh: no thread of '$1' ran $2" >&2
    exit 1
}

count updates updates
reader_thread=$(thread_running updates 'TThCamReader::ReadFrames')
count plain plain
plain_thread=$(thread_running plain 'PlainReader')
count resizes resizes

echo "offscreen, 750 x 450 window, 9 pt, 2048 points, 20,000 lines/s:"
awk -v m="$(thread_total updates 01)" -v u="$(reported updates 'display updates')" \
    -v r="$(thread_total updates "$reader_thread")" -v p="$(reported updates 'reader passes')" \
    -v f="$(reported updates 'frames taken')" -v pr="$(thread_total plain "$plain_thread")" \
    -v pp="$(reported plain 'reader passes')" -v pf="$(reported plain 'frames taken')" 'BEGIN {
    printf "  main thread per display update   %10.0f instructions (%d updates)\n", m / u, u
    printf "  reader thread per pass           %10.0f instructions (%d passes), per frame taken %.0f (%d frames)\n", r / p, p, r / f, f
    printf "  plain reader per pass            %10.0f instructions (%d passes), per frame taken %.0f (%d frames)\n", pr / pp, pp, pr / pf, pf
    printf "  reader / plain reader            %10.3fx per pass, %.3fx per frame taken\n", (r / p) / (pr / pp), (r / f) / (pr / pf)
}'
resizes=$(grep -c '^resize ' "$out/resizes.report")
within=$(sed -n 's/^resize .* display updates within //p' "$out/resizes.report" | sort -n | uniq -c |
    awk '{ printf "%s%d with %d", sep, $1, $2; sep = ", " }')
for k in $(seq 1 "$resizes"); do part_total resizes "$k" 01; done | sort -n | awk -v n="$resizes" -v within="$within" '
    { v[NR] = $1 } END {
    printf "  main thread per window resize    %10.0f instructions (median of %d resizes of 10 px, %.2f-%.2f M; display updates within them: %s)\n", v[int((NR + 1) / 2)], n, v[1] / 1e6, v[NR] / 1e6, within
}'

# The window dragged through openbox under Xvfb while streaming: the main thread's
# instructions per resize openbox delivered, with and without the display updates that
# fell within the drag (at the per-update count above).
drag=$out/drag
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' "$here/under_openbox.sh" valgrind --tool=callgrind \
    --separate-threads=yes --instr-atstart=no --callgrind-out-file="$drag" "$bin/count_updates" drag >"$drag.report" 2>"$drag.log" || {
    cat "$drag.log" >&2
    exit 1
}
awk -v t="$(totals "$drag.1-01")" -v r="$(reported drag 'drag resizes')" -v u="$(reported drag 'drag display updates')" \
    -v m="$(thread_total updates 01)" -v n="$(reported updates 'display updates')" 'BEGIN {
    printf "xcb under openbox, the window dragged by xdotool at 60 pointer events/s while streaming:\n"
    printf "  main thread per delivered resize %10.0f instructions (%d resizes, %d display updates within; %.0f without them)\n", t / r, r, u, (t - u * m / n) / r
}'

# The whole start of one program up to the chart's first paint: startup <platform> <program>
startup() {
    file=$out/start-$1-$2
    grind="valgrind --tool=callgrind --callgrind-out-file=$file"
    case $1 in
    xcb) QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' $grind "$bin/$2" >"$file.report" 2>"$file.log" ;;
    wayland) VEXLO_EMULATOR=$grind "$here/../tests/wayland_window.sh" "$bin/$2" "$out/weston-$2" >"$file.report" 2>"$file.log" ;;
    esac
    grep -q '^painted ' "$file.report" || { echo "count.sh: $2 did not paint under $1:" >&2; cat "$file.report" "$file.log" >&2; exit 1; }
}
total() { totals "$out/start-$1-$2"; }
# Instructions run inside the objects whose names match $3 (an awk pattern).
inside() {
    callgrind_annotate --threshold=100 "$out/start-$1-$2" 2>/dev/null |
        awk -v pat="$3" '/\[.*\]$/ && $0 ~ pat { gsub(",", "", $1); s += $1 } END { print s + 0 }'
}

echo "start to the chart's first paint, whole process, 750 x 450 window:"
for platform in xcb wayland; do
    for p in startup_program startup_samewidgets startup_bare; do startup $platform $p; done
    awk -v platform=$platform -v p="$(total $platform startup_program)" -v s="$(total $platform startup_samewidgets)" \
        -v b="$(total $platform startup_bare)" -v ld="$(inside $platform startup_program 'ld-linux')" \
        -v fc="$(inside $platform startup_program 'libfontconfig|libexpat')" 'BEGIN {
        printf "  %-8s program %6.1f M, same widgets %6.1f M (%.3fx), bare window %6.1f M (%.3fx)\n", platform, p / 1e6, s / 1e6, p / s, b / 1e6, p / b
        printf "           of the program: loader %.1f M (%.0f %%), fontconfig %.1f M (%.0f %%), the rest of the bare window %.1f M (%.0f %%), the widgets beyond a bare window %.1f M (%.0f %%), the program beyond its widgets %.1f M (%.0f %%)\n", ld / 1e6, 100 * ld / p, fc / 1e6, 100 * fc / p, (b - ld - fc) / 1e6, 100 * (b - ld - fc) / p, (s - b) / 1e6, 100 * (s - b) / p, (p - s) / 1e6, 100 * (p - s) / p
    }'
done
