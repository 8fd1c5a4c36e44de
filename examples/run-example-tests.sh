#!/bin/bash
# The kit as a package: installs the host build and the DOS build into
# temporary prefixes, builds the example program against each as a project
# of its own, runs its test over the emulated PC, runs the host program and
# PRIMES.COM in a headless DOSBox and compares what they print, and checks
# that a program too large for a .COM file fails its build.
#
#   examples/run-example-tests.sh
#
# Brings build/host and build/dos up to date first (configuring them with
# their presets when needed). XMSKIT_EXAMPLE_KEEP=1 keeps the temporary
# folder for a look. Exits nonzero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

work=$(mktemp -d)
if [ "${XMSKIT_EXAMPLE_KEEP:-0}" = 1 ]; then echo "example folders in $work"; else trap 'rm -rf "$work"' EXIT; fi

failed=0
fail() { echo "FAIL  $*"; failed=$((failed + 1)); }
pass() { echo "pass  $*"; }
quiet() { "$@" >"$work/last.log" 2>&1 || { tail -30 "$work/last.log"; return 1; }; }

for preset in host dos; do
    [ -f "build/$preset/CMakeCache.txt" ] || quiet cmake --preset "$preset"
    quiet cmake --build --preset "$preset" -j2
    quiet cmake --install "build/$preset" --prefix "$work/$preset"
done
toolchain=$work/dos/lib/cmake/xmskit/dos-toolchain.cmake

# The example, as its README-less user builds it: the host needs only the
# prefix, DOS only the toolchain file of its prefix.
quiet cmake -S examples/primes -B "$work/primes-host" -DCMAKE_PREFIX_PATH="$work/host"
quiet cmake --build "$work/primes-host" -j2
quiet cmake -S examples/primes -B "$work/primes-dos" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
quiet cmake --build "$work/primes-dos"

if (cd "$work/primes-host" && ctest --timeout 120 --output-on-failure >"$work/ctest.log" 2>&1); then
    pass "primes test: $(grep -o '[0-9]*% tests passed.*' "$work/ctest.log" || true)"
else
    tail -40 "$work/ctest.log"
    fail "primes test"
fi

# One run of the program: arguments, expected standard output, status. The
# DOS program writes CR LF.
arguments="1000000 1 2 78498 78499"
expected='78498 primes below 1000000, kept in 512 KB of extended memory
prime 1: 2
prime 2: 3
prime 78498: 999983
prime 78499: none below 1000000
'

# check NAME FILE TEXT [crlf]: FILE holds TEXT exactly, with CR LF line ends
# when asked.
check() {
    if [ "${4:-}" = crlf ]; then
        printf '%s' "$3" | sed -z 's/\n/\r\n/g' >"$work/expected.txt"
    else
        printf '%s' "$3" >"$work/expected.txt"
    fi
    if cmp -s "$work/expected.txt" "$2"; then pass "$1"; else
        diff "$work/expected.txt" "$2" | head -10
        fail "$1: output differs"
    fi
}

set +e
"$work/primes-host/primes" $arguments >"$work/host.out"
status=$?
set -e
check "host primes" "$work/host.out" "$expected"
[ $status -eq 0 ] || fail "host primes: status $status"

# dos_run NAME XMS ARGUMENTS: PRIMES.COM in a fresh headless DOSBox with the
# XMS driver on or off; leaves OUT.TXT and the status in $dir.
dos_run() {
    dir=$work/dosbox-$1
    mkdir -p "$dir"
    cp "$work/primes-dos/PRIMES.COM" "$dir/"
    # IF ERRORLEVEL n holds for any status of n or more. DOSBox opens the
    # redirection of an IF line even when the test fails, so each status has
    # a line of its own to jump to.
    printf '%s\r\n' "PRIMES.COM $3 > OUT.TXT" "IF ERRORLEVEL 2 GOTO TWO" "IF ERRORLEVEL 1 GOTO ONE" \
        "ECHO 0 > STATUS.TXT" "GOTO END" ":ONE" "ECHO 1 > STATUS.TXT" "GOTO END" \
        ":TWO" "ECHO 2 > STATUS.TXT" ":END" >"$dir/RUN.BAT"
    cat >"$dir/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
cycles=max
[dos]
xms=$2
ems=false
umb=false
[autoexec]
mount c "$dir"
c:
CALL RUN.BAT
exit
EOF
    # DOSBox ignores SIGTERM at cycles=max; HOME keeps it off the user's own
    # configuration.
    HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -s KILL 60 dosbox -conf "$dir/dosbox.conf" -noconsole -exit >"$dir/dosbox.log" 2>&1 || true
    dos_status=$(tr -d ' \r\n' <"$dir/STATUS.TXT" 2>/dev/null || echo none)
}

dos_run table true "$arguments"
check "PRIMES.COM in DOSBox" "$dir/OUT.TXT" "$expected" crlf
[ "$dos_status" = 0 ] || fail "PRIMES.COM in DOSBox: status $dos_status"

# Without a driver the program ends with status 1; DOS cannot redirect what
# it says on standard error.
dos_run no-driver false "100 1"
check "PRIMES.COM without XMS" "$dir/OUT.TXT" ""
[ "$dos_status" = 1 ] || fail "PRIMES.COM without XMS: status $dos_status"

# Too large for a .COM file: past the package's size limit, and past what the
# segment holds.
if cmake -S examples/primes -B "$work/primes-small" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DXMSKIT_DOS_SIZE_LIMIT=4096 >"$work/small.log" 2>&1 &&
    ! cmake --build "$work/primes-small" >>"$work/small.log" 2>&1 &&
    grep -q 'PRIMES.COM is [0-9]* bytes, past the limit of 4096 bytes' "$work/small.log" &&
    [ ! -e "$work/primes-small/PRIMES.COM" ]; then
    pass "a .COM past XMSKIT_DOS_SIZE_LIMIT fails its build"
else
    tail -10 "$work/small.log"
    fail "a .COM past XMSKIT_DOS_SIZE_LIMIT"
fi
if cmake -S tests/package/oversized -B "$work/oversized" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        >"$work/oversized.log" 2>&1 &&
    ! cmake --build "$work/oversized" >>"$work/oversized.log" 2>&1 &&
    grep -q 'the program does not fit in a .COM file' "$work/oversized.log"; then
    pass "a program larger than the segment fails its link"
else
    tail -10 "$work/oversized.log"
    fail "a program larger than the segment"
fi

echo "example: $failed failed"
[ $failed -eq 0 ]
