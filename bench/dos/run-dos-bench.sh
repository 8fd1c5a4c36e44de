#!/bin/bash
# What the library costs on DOS, in emulated cycles: builds BENCH.COM, runs it
# in DOSBox 0.74 at a fixed speed and prints a table of cycles per operation
# through the kit beside the same work written by hand.
#
#   bench/dos/run-dos-bench.sh [-k] [BUILD_DIR]
#
# BUILD_DIR is the DOS build folder (default build/dos, made with the dos
# preset when it is not there). -k keeps the run's folder and says where.
#
# DOSBox's normal core at "cycles=fixed N" runs N instructions (a rep string
# instruction one per step) in each millisecond of emulated time, and its PIT
# keeps that time: the figures are the same in every run, on an idle machine
# as on a loaded one. With XMSKIT_FREEDOS naming the FreeDOS machine's files,
# the same program also runs in Bochs, which counts one tick per instruction,
# under HimemX and under JemmEx (tests/dos/freedos/run-bochs.sh), and a second
# table sets the library's cost of a small move beside the real driver's own.
# A third table sets direct mode beside a plain copy and the moves, its goals
# judged on each machine.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
keep=0
if [ "${1:-}" = -k ]; then
    keep=1
    shift
fi
build=${1:-$root/build/dos}
case $build in /*) ;; *) build=$PWD/$build ;; esac

# DOSBox's speed: instructions per millisecond.
dosbox_cycles=20000
# Bochs's: instructions per second (its configuration says so).
bochs_ips=20000000

if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset dos -B "$build" >/dev/null) || exit 1
fi
cmake --build "$build" --target dosbench >/dev/null || { echo "run-dos-bench.sh: the DOS build failed" >&2; exit 1; }
command -v dosbox >/dev/null 2>&1 || { echo "run-dos-bench.sh: dosbox is not installed (scripts/install-deps.sh dos)" >&2; exit 2; }

work=$(mktemp -d "$build/bench-XXXXXX") || exit 1
[ $keep = 1 ] || trap 'rm -rf "$work"' EXIT

# One run in DOSBox: OUT.TXT in $1.
run_dosbox() {
    local dir=$1
    cp "$build/BENCH.COM" "$dir/"
    # The normal core counts instructions as the figures assume.
    cmake -DMACHINE=dosbox -DFOLDER="$dir" -DSDL_OUTPUT=surface -DCYCLES="fixed $dosbox_cycles" -DCPUTYPE=386 \
        -DCORE=normal "-DCOMMAND=BENCH.COM > OUT.TXT" -DOUT="$dir/dosbox.conf" \
        -P "$root/cmake/xmskit-dosbox-conf.cmake" || return 1
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 300 \
        dosbox -conf "$dir/dosbox.conf" -noconsole -exit >"$dir/dosbox.log" 2>&1
    [ -s "$dir/OUT.TXT" ] || { echo "run-dos-bench.sh: DOSBox gave no figures (see $dir)" >&2; return 1; }
}

# The table of one run: $1 the figures, $2 instructions per second, $3 the
# machine's name.
table() {
    tr -d '\r' < "$1" | awk -v ips="$2" -v machine="$3" '
        function cycles(clocks, n) { return clocks / n * ips / 1193182 - empty }
        function row(name, kit, hand, goal, met,   ratio, by, verdict) {
            ratio = ""; by = ""; verdict = goal
            if (hand > 0) { ratio = sprintf("%.1fx", kit / hand); by = sprintf("%.1f", hand) }
            # The goals are for DOSBox, whose driver costs next to nothing:
            # there the figures are those of the library alone. In Bochs the
            # work of a real driver is in every figure, and the last line
            # judges the library there.
            if (machine ~ /Bochs/) verdict = ""
            else if (goal != "") verdict = goal (met ? ", met" : ", missed")
            printf "| %s | %.1f | %s | %s | %s |\n", name, kit, by, ratio, verdict
        }
        $1 == "FAIL" { print "BENCH.COM: " substr($0, 6) > "/dev/stderr"; failed = 1 }
        $1 == "EMPTY" { empty = $3 / $2 * ips / 1193182 }
        $1 == "DIRECT" { direct = $2 }
        $1 == "ROW" { n[$2] = $3; kit[$2] = $4; hand[$2] = $5 }
        END {
            if (failed || !("walk-4k" in n)) exit 1
            for (k in n) {
                k_[k] = cycles(kit[k], n[k])
                h_[k] = hand[k] > 0 ? cycles(hand[k], n[k]) : 0
            }
            printf "%s: cycles per operation, the empty loop (%.1f) taken off\n\n", machine, empty
            print "| operation | through the kit | written by hand | ratio | goal |"
            print "|---|---:|---:|---:|---|"
            row("a driver call (08h) through the binding", k_["call-08h"], h_["call-08h"], "at most 2x", k_["call-08h"] <= 2 * h_["call-08h"])
            row("a move to a block and back (0Bh twice) through `XMSManager`", k_["moves-manager"], h_["moves-manager"], "at most 3x", k_["moves-manager"] <= 3 * h_["moves-manager"])
            row("the same through the binding", k_["moves-binding"], h_["moves-binding"], "", 0)
            row("window hit, char put", k_["hit-put-char"], h_["hit-put-char"], "at most 16", k_["hit-put-char"] <= 16)
            row("window hit, char get", k_["hit-get-char"], h_["hit-get-char"], "at most 16", k_["hit-get-char"] <= 16)
            row("window hit, int put", k_["hit-put-int"], h_["hit-put-int"], "", 0)
            row("window hit, int get", k_["hit-get-int"], h_["hit-get-int"], "", 0)
            row("window hit, long put", k_["hit-put-long"], h_["hit-put-long"], "at most 24", k_["hit-put-long"] <= 24)
            row("window hit, long get", k_["hit-get-long"], h_["hit-get-long"], "at most 24", k_["hit-get-long"] <= 24)
            row("the two moves of a window miss, 256 bytes each, through `XMSManager`", k_["moves-256"], h_["moves-256"], "", 0)
            miss = k_["miss-put-char"] - k_["miss-seek"]
            row("window miss, char put (the 256-byte window written back and loaded)", miss, 0, "at most those two moves + 100", miss <= k_["moves-256"] + 100)
            row("stash walk: 4096 chars put through a 256-byte window on a 4 KB block (by hand: stores and a move per 256)", k_["walk-4k"], h_["walk-4k"], "", 0)
            if (machine ~ /Bochs/) {
                small = k_["moves-manager"] / 2; driver = h_["moves-manager"] / 2
                printf "\nA 2-byte move (0Bh): the driver %.1f, through `XMSManager` %.1f; the library adds %.1f (%.1f %%; goal: at most 10 %%%s)\n", driver, small, small - driver, (small - driver) / driver * 100, (small - driver) <= driver / 10 ? ", met" : ", missed"
            }
            if (!("direct-walk-4k" in n)) exit 0
            printf "\nDirect mode (%s), beside a plain copy of conventional memory and the same through the moves (buffering off)\n\n", direct ? "granted" : "refused under the V86 monitor: its column is the moves with the window in use"
            print "| operation | direct mode | plain copy (a store or load for a value) | ratio | through the moves | moves / direct | goal |"
            print "|---|---:|---:|---:|---:|---:|---|"
            drow("int put (2 bytes)", "put-int", 1)
            drow("int get (2 bytes)", "get-int", 1)
            drow("char put", "put-char", 0)
            drow("char get", "get-char", 0)
            drow("long put", "put-long", 0)
            drow("long get", "get-long", 0)
            drow("write, 256 bytes", "write-256", 2)
            drow("read, 256 bytes", "read-256", 2)
            drow("write, 4 KB", "write-4k", 0)
            drow("read, 4 KB", "read-4k", 0)
            dmiss = k_["direct-miss-put-char"] - k_["direct-seek"]
            printf "| char put where a window would miss (256-byte window) | %.1f | | | %.1f | %.1fx | |\n", dmiss, miss, miss / dmiss
            walk = k_["direct-walk-4k"]; stores = h_["direct-walk-4k"]
            printf "| stash walk: 4096 chars put on a 4 KB block (plain: 4096 stores; moves: the 256-byte window) | %.1f | %.1f | %.1fx | %.1f | %.1fx | %s |\n", walk, stores, walk / stores, k_["walk-4k"], k_["walk-4k"] / walk, !direct ? "none: no direct mode here" : walk <= 1.5 * stores ? "at most 1.5x plain, met" : "at most 1.5x plain, missed"
        }
        function drow(name, key, goal,   d, p, m, c, verdict) {
            d = k_["direct-" key]; p = h_["direct-" key]; m = k_["moves-" key]
            verdict = ""
            # The 2-byte goal is against a plain copy of 2 bytes (a string
            # copy, as a program copies a value); the column shows a store.
            c = h_["plain-copy-2"]
            if (goal == 1) verdict = sprintf("at most 2x a plain 2-byte copy (%.1f)%s; at least 10x faster than 0Bh%s", c, d <= 2 * c ? ", met" : ", missed", m >= 10 * d ? ", met" : ", missed")
            if (goal == 2) verdict = sprintf("at most 1.3x plain%s", d <= 1.3 * p ? ", met" : ", missed")
            if (goal != 0 && !direct) verdict = "none: no direct mode here"
            printf "| %s | %.1f | %.1f | %.1fx | %.1f | %.1fx | %s |\n", name, d, p, d / p, m, m / d, verdict
        }' || { echo "run-dos-bench.sh: the figures of $3 are incomplete (see $1)" >&2; return 1; }
}

status=0
mkdir -p "$work/dosbox"
if run_dosbox "$work/dosbox"; then
    table "$work/dosbox/OUT.TXT" $((dosbox_cycles * 1000)) "DOSBox 0.74, core=normal, cycles=fixed $dosbox_cycles" || status=1
else
    status=1
fi

bochs=$root/tests/dos/freedos/run-bochs.sh
if [ -n "${XMSKIT_FREEDOS:-}" ] && [ -x "$bochs" ]; then
    for driver in himemx jemmex; do
        dir=$work/$driver
        mkdir -p "$dir"
        cp "$build/BENCH.COM" "$build/POWEROFF.COM" "$dir/"
        if [ $driver = himemx ]; then
            line='DEVICE=A:\HIMEMX.EXE /METHOD:FAST'
            name="Bochs, FreeDOS with HimemX"
        else
            line='DEVICE=A:\JEMMEX.EXE NOEMS X=TEST A20METHOD:FAST'
            name="Bochs, FreeDOS with JemmEx"
        fi
        printf 'SWITCHES=/N /F\r\n%s\r\nBREAK=OFF\r\nDOS=LOW\r\nFILES=20\r\nBUFFERS=10\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n' "$line" > "$dir/FDCONFIG.SYS"
        printf '@ECHO OFF\r\nA:\\BENCH.COM > A:\\OUT.TXT\r\nA:\\POWEROFF.COM\r\n' > "$dir/AUTOEXEC.BAT"
        echo
        if "$bochs" "$dir" 16 900 && [ -s "$dir/OUT.TXT" ]; then
            table "$dir/OUT.TXT" $bochs_ips "$name" || status=1
        else
            echo "run-dos-bench.sh: $name gave no figures (see $dir)" >&2
            status=1
        fi
    done
fi
[ $keep = 1 ] && echo "the run's files: $work"
exit $status
