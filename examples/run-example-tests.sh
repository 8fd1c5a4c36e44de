#!/bin/bash
# The kit as a package: installs the host build and the DOS build into
# temporary prefixes, builds the example program against each as a project
# of its own, runs its test over the emulated PC and its DOS cases in
# headless DOSBox, DOSBox-X and, where XMSKIT_FREEDOS is set, the FreeDOS
# machines (CTest, xmskit_add_dos_test), with typed keys, runs the host
# program, and checks that a program too large for a .COM file fails its
# build.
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

. scripts/checks.sh XMSKIT_EXAMPLE_KEEP example

build_both_presets
for preset in host dos; do quiet cmake --install "build/$preset" --prefix "$work/$preset"; done
toolchain=$work/dos/lib/cmake/xmskit/dos-toolchain.cmake

# The example, as its README-less user builds it: the host needs only the
# prefix, DOS only the toolchain file of its prefix.
quiet cmake -S examples/primes -B "$work/primes-host" -DCMAKE_PREFIX_PATH="$work/host"
quiet cmake --build "$work/primes-host" -j2
quiet cmake -S examples/primes -B "$work/primes-dos" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
quiet cmake --build "$work/primes-dos"

# ctest_in FOLDER COUNT NAME: the tests of a build folder pass, COUNT of
# them (a pattern: [1-9][0-9]* for any).
ctest_in() {
    local log=$1/ctest.log
    if (cd "$1" && ctest -j2 --timeout 300 --output-on-failure >"$log" 2>&1) &&
        grep -q "100% tests passed, 0 tests failed out of $2\$" "$log"; then
        pass "$3: $(grep -o 'out of [0-9]*' "$log")"
    else
        tail -40 "$log"
        fail "$3"
    fi
}
ctest_in "$work/primes-host" "[1-9][0-9]*" "primes test over the emulated PC"
# PRIMES.COM on the DOS machines: the example's four DOS cases
# (xmskit_add_dos_test) on DOSBox and DOSBox-X, and on the FreeDOS machines
# where XMSKIT_FREEDOS names their files.
if tests/dos/freedos/run.sh check >/dev/null 2>&1; then
    ctest_in "$work/primes-dos" 16 "PRIMES.COM in DOSBox, DOSBox-X and FreeDOS with HimemX and JemmEx, keys and Ctrl-C among them"
else
    ctest_in "$work/primes-dos" 8 "PRIMES.COM in DOSBox and DOSBox-X, keys and Ctrl-C among them"
fi

# The host program, with what its DOS cases expect.
status=0
"$work/primes-host/primes" 1000000 1 2 78498 78499 >"$work/host.out" || status=$?
if cmp -s examples/primes/expected/table.txt "$work/host.out"; then pass "host primes"; else
    diff examples/primes/expected/table.txt "$work/host.out" | head -10 || true
    fail "host primes: output differs"
fi
[ $status -eq 0 ] || fail "host primes: status $status"
status=0
XMSKIT_PC=xms=none "$work/primes-host/primes" 100 1 >"$work/host.out" 2>"$work/host.err" || status=$?
if [ ! -s "$work/host.out" ] && cmp -s examples/primes/expected/no-driver.txt "$work/host.err" && [ $status -eq 1 ]; then
    pass "host primes without XMS"
else
    cat "$work/host.err"
    fail "host primes without XMS: status $status"
fi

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

end_checks
