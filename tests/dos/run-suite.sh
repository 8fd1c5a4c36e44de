#!/bin/bash
# The DOS suite: the table of program cases (tests/cases/programs.cases) on
# DOSBox 0.74, DOSBox-X and the two FreeDOS machines under QEMU.
#
#   tests/dos/run-suite.sh [-v] [-m MACHINE[,MACHINE]] [-j JOBS] [-c CYCLES] [-r RUNS] [CASE-PATTERN]
#
# -v lists every case and shows differing bytes; -m picks the machines
# (dosbox, dosbox-x, freedos-himemx, freedos-jemmex; all by default); -j how
# many DOSBox emulators run at once (one for every two processors, at least
# 1, at most 2); QEMUs run beside them, one for every two processors, at most
# 4; -c runs every DOSBox case at a fixed speed of CYCLES instructions per
# emulated millisecond; -r runs each case RUNS times; CASE-PATTERN (a shell
# pattern such as 'prncheck-*') picks cases; XMSKIT_DOS_KEEP=1 keeps the case
# folders (scripts, configurations, outputs, screens) for a look. The FreeDOS
# machines run where XMSKIT_FREEDOS names a folder with their files
# (tests/dos/freedos/run.sh); elsewhere one line says that they were skipped.
#
# Brings build/dos (XMSKIT_DOS_BUILD overrides the folder) up to date, and the
# suite's runner in build/host, then runs each case in a fresh, headless
# emulator under HARNESS.COM, which serves scripted keys (INT 16h) and printer
# statuses (INT 17h), snapshots the text screen at every key read and records
# the exit status and the printer calls. Exits nonzero on any mismatch; the
# last line of each table reads "N passed, N failed, N crashed and run
# again". Then the negative controls (tests/cases/controls.cases): cases with
# one wrong expectation each, which pass only when that comparison fails. The
# very last line adds the two up: every DOSBox-X crash of the run is in it.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${XMSKIT_DOS_BUILD:-$root/build/dos}
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
# DOSBox-X dies of its own fault more often when it has to share a processor
# (measured on two processors: about one run in eight with two emulators at
# once, one in sixteen with one; one in forty with processors to spare).
emulators=$(($(nproc) / 2))
[ "$emulators" -lt 1 ] && emulators=1
[ "$emulators" -gt 2 ] && emulators=2
# A QEMU session takes about a second: a few at once are plenty.
qemus=$(($(nproc) / 2))
[ "$qemus" -lt 1 ] && qemus=1
[ "$qemus" -gt 4 ] && qemus=4
args=()
while getopts "vm:j:c:r:" opt; do
    case $opt in
    v) args+=(-v) ;;
    m) args+=(-m "$OPTARG") ;;
    j) emulators=$OPTARG ;;
    c) args+=(-c "$OPTARG") ;;
    r) args+=(-r "$OPTARG") ;;
    *) echo "usage: $0 [-v] [-m MACHINE[,MACHINE]] [-j JOBS] [-c CYCLES] [-r RUNS] [CASE-PATTERN]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

"$root/scripts/install-deps.sh" dos || { echo "cannot install the DOS build's tools" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Bring the programs up to date. A program that does not build fails its own
# cases; the others run.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" -j "$jobs" >"$log" 2>&1
else
    (cd "$root" && cmake --preset dos && cmake --build --preset dos -j "$jobs") >"$log" 2>&1
fi
build_status=$?
if [ $build_status -ne 0 ]; then
    tail -20 "$log"
    echo "FAIL  build: the DOS build failed; older programs may be tested below"
fi

# The runner is a host program that reads the same table as the host tests.
if [ ! -f "$root/build/host/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset host) >"$log" 2>&1 || { cat "$log"; exit 2; }
fi
cmake --build "$root/build/host" --target dos_suite -j "$jobs" >"$log" 2>&1 || { cat "$log"; exit 2; }

summaries=$(mktemp)
trap 'rm -f "$log" "$summaries"' EXIT
# Each table's output goes on as it comes; its last line is kept for the sum.
table() {
    "$root/build/host/tests/dos_suite" -j "$emulators" -q "$qemus" "${args[@]}" "$1" "$build" "${@:2}" | tee "$summaries.out"
    local result=${PIPESTATUS[0]}
    tail -1 "$summaries.out" >>"$summaries"
    rm -f "$summaries.out"
    return "$result"
}
status=0
table "$root/tests/cases/programs.cases" "$@" || status=1
# The negative controls: each must fail its one wrong comparison to pass.
echo "negative controls (tests/cases/controls.cases):"
table "$root/tests/cases/controls.cases" "$@" || status=1
[ $build_status -eq 0 ] || status=1
# "N passed, N failed, N crashed and run again[, N crashed and failed]" of
# each table, added up.
awk -F', ' '{
    for (i = 1; i <= NF; ++i) {
        n = $i + 0
        sub(/^[0-9]+ /, "", $i)
        sum[$i] += n
        if (!($i in seen)) { seen[$i] = 1; order[++count] = $i }
    }
}
END {
    line = "all tables: "
    for (i = 1; i <= count; ++i) line = line (i > 1 ? ", " : "") sum[order[i]] " " order[i]
    print line
}' "$summaries"
exit $status
