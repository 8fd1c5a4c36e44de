#!/bin/bash
# The kit as a product, from outside the tree:
#
#   - the installed prefix (host and DOS builds in one): its version, its
#     programs in bin/ and share/dos/, the package's layout;
#   - records (tests/package/records), a program like a new user's: a table
#     past 64 MB through the 32-bit functions with a 16-bit fallback, on the
#     host's emulated PCs and on every DOS machine with typed keys and a
#     Ctrl-C; the FreeDOS machines skipped in one line without their files;
#   - a program of its own (tests/package/consumer) against it on both
#     machines: find_package(xmskit 1.0 REQUIRED COMPONENTS xms), <xmskit/...>
#     headers, a C source, extra CMAKE_CXX_FLAGS with the DOS toolchain, a
#     host test that gives the program its standard input, DOS cases in CTest
#     on DOSBox and DOSBox-X that pass, and cases with wrong expectations
#     that fail;
#   - find_package refusing version 2.0, an unknown component, testhooks on
#     DOS, and a C source in a project without C;
#   - the kit with BUILD_TESTING=OFF on a machine without GoogleTest
#     (GoogleTest's package hidden): it builds and installs, and nothing of
#     it names GoogleTest;
#   - the DOS release XMSKIT.ZIP: unpacked, its layout, its LSM against the
#     build's version, its texts in CR LF, and every program run from its
#     BIN folder in DOSBox against a case of the table.
#
#   tests/package/run-package-tests.sh
#
# Brings build/host and build/dos up to date first (configuring them with
# their presets when needed). XMSKIT_PACKAGE_KEEP=1 keeps the temporary
# folder for a look. Prints the release's listing; exits nonzero on any
# failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/install-deps.sh

. scripts/checks.sh XMSKIT_PACKAGE_KEEP package

build_both_presets
quiet cmake --build build/dos --target release
quiet cmake --build build/host --target dos_suite -j2
kit=$work/kit
quiet cmake --install build/host --prefix "$kit"
quiet cmake --install build/dos --prefix "$kit"
toolchain=$kit/lib/cmake/xmskit/dos-toolchain.cmake

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/dos/CMakeCache.txt)
date=$(sed -n "s/^## $version - \\([0-9-]*\\)\$/\\1/p" CHANGELOG.md)
echo "version $version of $date"
[ -n "$version" ] && [ -n "$date" ] || fail "no version, or no entry for it in CHANGELOG.md"

# The programs of the kit, as the table of cases names them (program NAME
# FILE), less the suite's own tools, which are neither installed nor released.
suite_tools=" SMOKE.COM DIRECT.COM XMSKEEP.COM "
kit_programs() {
    awk -v tools="$suite_tools" -v field="$1" \
        '$1 == "program" && NF == 3 && index(tools, " " $3 " ") == 0 { print $field }' tests/cases/programs.cases
}
programs=$(kit_programs 2)
coms=$(kit_programs 3)
[ -n "$programs" ] || fail "the table names no programs"

# --- the installed prefix ----------------------------------------------------

grep -qx "#define XMSKIT_VERSION \"$version\"" "$kit/include/xmskit/Version.h" &&
    grep -q "PACKAGE_VERSION \"$version\"" "$kit/lib/cmake/xmskit/xmskitConfigVersion.cmake" &&
    pass "installed version $version: <xmskit/Version.h> and the config-version file" ||
    fail "installed version: Version.h or xmskitConfigVersion.cmake is not $version"

missing=""
for program in $programs; do [ -x "$kit/bin/$program" ] || missing="$missing bin/$program"; done
for com in $coms; do
    # The .COM file is installed, not the ELF image it was made from.
    if [ ! -f "$kit/share/dos/$com" ] || ! cmp -s "$kit/share/dos/$com" "build/dos/$com"; then
        missing="$missing share/dos/$com"
    fi
done
if [ -z "$missing" ] && [ "$(ls "$kit/share/dos" | wc -l)" -eq "$(echo "$coms" | wc -w)" ] &&
    ! grep -l $'^\x7fELF' "$kit/share/dos"/* >/dev/null 2>&1; then
    pass "installed programs: bin/ $(echo $programs), share/dos/ $(echo $coms)"
else
    ls -l "$kit/bin" "$kit/share/dos" || true
    fail "installed programs:$missing"
fi
for file in share/doc/xmskit/LICENSE share/doc/xmskit/CHANGELOG.md share/doc/xmskit/library.md \
    share/xmskit/ERRFILE.COM share/xmskit/HARNESS.COM share/xmskit/dosbox-x/run.js share/xmskit/dosbox-x/package-lock.json \
    share/xmskit/freedos/run.sh share/xmskit/freedos/machine.sh share/xmskit/freedos/POWEROFF.COM \
    share/xmskit/freedos/fdconfig-himemx.sys share/xmskit/freedos/fdconfig-jemmex.sys; do
    [ -f "$kit/$file" ] || fail "installed: no $file"
done

# --- a program of its own ----------------------------------------------------

consumer=tests/package/consumer
# ctest_in FOLDER NAME: the tests of a build folder pass.
ctest_in() {
    local log=$1/ctest.log
    if (cd "$1" && ctest -j2 --timeout 300 --output-on-failure >"$log" 2>&1); then
        pass "$2: $(grep -o '[0-9]* tests failed out of [0-9]*' "$log")"
    else
        tail -40 "$log"
        fail "$2"
    fi
}
if quiet cmake -S $consumer -B "$work/tally-host" -DCMAKE_PREFIX_PATH="$kit" &&
    quiet cmake --build "$work/tally-host" -j2; then
    ctest_in "$work/tally-host" "tally on the host, standard input from host::setStandardInput"
else
    fail "tally on the host: configure or build"
fi
# The project's own flags add to the 16-bit options: still a .COM file.
if quiet cmake -S $consumer -B "$work/tally-dos" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_CXX_FLAGS=-Wall -DCMAKE_C_FLAGS=-Wall &&
    quiet cmake --build "$work/tally-dos"; then
    [ -f "$work/tally-dos/TALLY.COM" ] && ! grep -q $'^\x7fELF' "$work/tally-dos/TALLY.COM" ||
        fail "tally for DOS with CMAKE_CXX_FLAGS=-Wall: no TALLY.COM"
    ctest_in "$work/tally-dos" "TALLY.COM (C and C++, CMAKE_CXX_FLAGS=-Wall) on the DOS machines"
else
    fail "tally for DOS: configure or build"
fi

# The program installs as the kit's do: the host program into bin/, the
# .COM file (not its ELF image) into share/dos/.
if quiet cmake --install "$work/tally-host" --prefix "$work/tally-prefix" &&
    quiet cmake --install "$work/tally-dos" --prefix "$work/tally-prefix" &&
    [ -x "$work/tally-prefix/bin/tally" ] &&
    cmp -s "$work/tally-prefix/share/dos/TALLY.COM" "$work/tally-dos/TALLY.COM" &&
    [ "$(ls "$work/tally-prefix/share/dos")" = TALLY.COM ]; then
    pass "tally installs: bin/tally, share/dos/TALLY.COM"
else
    find "$work/tally-prefix" -type f | head
    fail "tally's install"
fi

# The kit's tree as a sub-project of another project: its targets and
# xmskit_add_program serve the project, its programs land in its own
# folder, and none of its tests are built (the project needs no GoogleTest).
if quiet cmake -S tests/package/subproject -B "$work/subproject" -DXMSKIT_TREE="$root" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON &&
    quiet cmake --build "$work/subproject" -j4 &&
    [ "$(printf 'first line\nsecond\nend\n' | "$work/subproject/tally")" = \
        "$(tr -d '\r' <"$work/tally-dos/expected.txt")" ] &&
    [ -x "$work/subproject/xmskit/xmstour" ] && [ ! -e "$work/subproject/xmskit/tests" ]; then
    pass "the kit as a sub-project: tally built against its targets, no tests of the kit"
else
    fail "the kit as a sub-project"
fi

# Cases whose expectations are wrong fail, each saying what differed.
if quiet cmake -S $consumer -B "$work/tally-dos" -DTALLY_WRONG=ON; then
    (cd "$work/tally-dos" && ctest -j2 -R wrong --timeout 300 --output-on-failure >"$work/wrong.log" 2>&1) || true
    for machine in dosbox dosbox-x; do
        if grep -q "tally-wrong-output-$machine .*Failed" "$work/wrong.log" &&
            grep -q "tally-wrong-status-$machine .*Failed" "$work/wrong.log" &&
            grep -q "standard output differs" <<<"$(grep -A3 "tally-wrong-output-$machine: failed on $machine" "$work/wrong.log")" &&
            grep -q 'exit status: expected 1, got "exit 0"' <<<"$(grep -A3 "tally-wrong-status-$machine: failed on $machine" "$work/wrong.log")"; then
            pass "DOS cases with a wrong output and a wrong status fail on $machine"
        else
            tail -40 "$work/wrong.log"
            fail "DOS cases with wrong expectations on $machine"
        fi
    done
else
    fail "tally with wrong expectations: configure"
fi

# A program like a new user's (tests/package/records): a table of 200,000
# records in one block past 64 MB through the 32-bit functions, falling back
# to the 16-bit ones, refusals with their reasons, keys typed and a Ctrl-C;
# on the host at 16 MB, 128 MB and 4 GB, on a 2.0 driver and on one that
# grants the low 16 bits, and on every DOS machine (the FreeDOS ones where
# XMSKIT_FREEDOS names their files), DOSBox 0.74's short grant among them.
records=tests/package/records
if quiet cmake -S $records -B "$work/records-host" -DCMAKE_PREFIX_PATH="$kit" &&
    quiet cmake --build "$work/records-host" -j2; then
    ctest_in "$work/records-host" "records on the host: 16 MB, 128 MB, 4 GB, XMS 2.0, a short grant, Ctrl-C"
else
    fail "records on the host: configure or build"
fi
if quiet cmake -S $records -B "$work/records-dos" -DCMAKE_TOOLCHAIN_FILE="$toolchain" &&
    quiet cmake --build "$work/records-dos"; then
    machines=$(cd "$work/records-dos" && ctest -N | sed -n 's/.*Test *#[0-9]*: records-[a-z-]*-\(dosbox\|dosbox-x\|freedos-himemx\|freedos-jemmex\)$/\1/p' | sort -u | tr '\n' ' ')
    ctest_in "$work/records-dos" "RECORDS.COM with keys and Ctrl-C on ${machines% }"
else
    fail "records for DOS: configure or build"
fi

# Without the FreeDOS machines' files: one line at the configure, no FreeDOS
# test unless one is named, and that one fails saying why; keys that run out
# fail their case.
if env -u XMSKIT_FREEDOS cmake -S $records -B "$work/records-wrong" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DRECORDS_WRONG=ON >"$work/records-wrong.log" 2>&1; then
    skipped=$(grep -c 'freedos-himemx, freedos-jemmex: skipped (XMSKIT_FREEDOS is not set)' "$work/records-wrong.log" || true)
    freedos_tests=$(cd "$work/records-wrong" && ctest -N | grep -c 'freedos' || true)
    [ "$skipped" = 1 ] && [ "$freedos_tests" = 1 ] &&
        pass "no FreeDOS files: one line at the configure, only the FreeDOS case named in MACHINES" ||
        fail "no FreeDOS files: $skipped lines said, $freedos_tests FreeDOS tests"
    quiet cmake --build "$work/records-wrong"
    (cd "$work/records-wrong" && ctest -R 'wrong|named' --timeout 300 --output-on-failure >"$work/wrong.log" 2>&1) || true
    # CMake folds a long message over lines.
    said=$(tr -s ' \n' '  ' <"$work/wrong.log")
    if grep -q "records-wrong-keys-dosbox .*Failed" "$work/wrong.log" &&
        grep -q 'records-wrong-keys-dosbox: failed on dosbox exit status: expected 0, got "keys ran out"' <<<"$said" &&
        grep -q "records-named-freedos-himemx .*Failed" "$work/wrong.log" &&
        grep -q "records-named-freedos-himemx: freedos-himemx, freedos-jemmex: skipped (XMSKIT_FREEDOS is not set)" <<<"$said"; then
        pass "keys that run out fail their case; a FreeDOS machine named without its files fails, saying why"
    else
        tail -40 "$work/wrong.log"
        fail "records cases that must fail"
    fi
else
    tail -20 "$work/records-wrong.log"
    fail "records without the FreeDOS files: configure"
fi

# refused NAME PATTERN ARGUMENTS...: configuring the consumer fails with a
# message that matches PATTERN.
refused() {
    local name=$1 pattern=$2
    shift 2
    rm -rf "$work/refused"
    if cmake -S $consumer -B "$work/refused" "$@" >"$work/refused.log" 2>&1; then
        fail "$name: the configure passed"
    elif grep -q "$pattern" <<<"$(tr -s ' \n' '  ' <"$work/refused.log")"; then
        pass "$name"
    else
        tail -20 "$work/refused.log"
        fail "$name: not the message \"$pattern\""
    fi
}
refused "find_package(xmskit 2.0) fails" 'compatible with requested version "2.0"' \
    -DCMAKE_PREFIX_PATH="$kit" -DXMSKIT_WANT_VERSION=2.0
refused "a bogus component fails" 'there is no component bogus; xmskit has xms, platform, startup, testhooks' \
    -DCMAKE_PREFIX_PATH="$kit" "-DXMSKIT_WANT_COMPONENTS=xms;bogus"
refused "testhooks on DOS fails" "the component testhooks is the host's alone; the DOS build has xms, platform, startup" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" "-DXMSKIT_WANT_COMPONENTS=xms;testhooks"
refused "a C source in a project without C is refused" \
    'xmskit_add_program(tally): tallysum.c is a C source, and the project does not enable C' \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALLY_WITH_C=OFF

# --- the kit without its tests -----------------------------------------------

# GoogleTest's package is hidden, as on a machine without it: a configure
# that looked for it would fail.
lean_ok=1
for machine in host dos; do
    lean=$work/lean-$machine
    toolchain_arg=""
    [ $machine = dos ] && toolchain_arg=-DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake
    start=$(date +%s%N)
    if quiet cmake -S . -B "$lean" $toolchain_arg -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
            -DCMAKE_BUILD_TYPE=MinSizeRel &&
        quiet cmake --build "$lean" -j4 && quiet cmake --install "$lean" --prefix "$work/lean-prefix"; then
        tenths=$((($(date +%s%N) - start) / 100000000))
        # Every file the configure wrote, but the line that hides GoogleTest.
        named=$(grep -rli 'gtest' "$lean" --include=CMakeCache.txt --include='*.make' --include=Makefile \
            --include='*.cmake' --include='*.txt' | xargs -r grep -il gtest |
            while read -r file; do grep -iv 'CMAKE_DISABLE_FIND_PACKAGE_GTest' "$file" | grep -qi gtest && echo "$file"; done || true)
        built=$(find "$lean" -type f \( -name unit_tests -o -name program_tests -o -name dos_suite \
            -o -name window_bench -o -name xms_move_bench -o -name SMOKE.COM \) || true)
        if [ -n "$named" ] || [ -n "$built" ]; then
            echo "$named $built"
            fail "BUILD_TESTING=OFF on $machine: tests built, or GoogleTest named"
            lean_ok=0
        else
            pass "BUILD_TESTING=OFF on $machine without GoogleTest: configure, build and install in $((tenths / 10)).$((tenths % 10)) s, no test built"
        fi
    else
        fail "BUILD_TESTING=OFF on $machine without GoogleTest: configure, build or install"
        lean_ok=0
    fi
done
if [ $lean_ok = 1 ]; then
    # What the lean prefix holds serves a program (one with no tests of its
    # own on the host: GoogleTest stays hidden there too).
    if quiet cmake -S examples/primes -B "$work/primes-lean" -DCMAKE_TOOLCHAIN_FILE="$work/lean-prefix/lib/cmake/xmskit/dos-toolchain.cmake" &&
        quiet cmake --build "$work/primes-lean"; then
        ctest_in "$work/primes-lean" "PRIMES.COM against the kit built without tests"
    else
        fail "PRIMES.COM against the kit built without tests"
    fi
    [ -f "$work/lean-prefix/share/xmskit/ERRFILE.COM" ] && [ -f "$work/lean-prefix/share/xmskit/HARNESS.COM" ] &&
        [ -f "$work/lean-prefix/share/xmskit/freedos/POWEROFF.COM" ] && [ -x "$work/lean-prefix/bin/xmstour" ] ||
        fail "the kit built without tests: ERRFILE.COM, HARNESS.COM, POWEROFF.COM or the host programs not installed"
fi

# --- the DOS release ---------------------------------------------------------

zip=build/dos/XMSKIT.ZIP
release=$work/release
mkdir -p "$release"
echo "XMSKIT.ZIP:"
unzip -v "$zip" | sed 's/^/    /'
unzip -q "$zip" -d "$release"

expected=$( (echo APPINFO/XMSKIT.LSM; for com in $coms; do echo "BIN/$com"; done
    echo DOC/XMSKIT/LICENSE.TXT; echo DOC/XMSKIT/README.TXT) | sort)
listed=$(unzip -Z1 "$zip" | sort)
if [ "$listed" = "$expected" ]; then pass "release layout: APPINFO, BIN with every program, DOC/XMSKIT"; else
    diff <(echo "$expected") <(echo "$listed") || true
    fail "release layout"
fi
bad_names=$(unzip -Z1 "$zip" | tr '/' '\n' | grep -Ev '^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$' || true)
[ -z "$bad_names" ] && pass "release names: 8.3, upper case" || fail "release names not 8.3 upper case: $bad_names"
# Every file deflated (unzip -v: the method column).
stored=$(unzip -v "$zip" | awk '$1 ~ /^[0-9]+$/ && NF == 8 && $2 !~ /^Defl:/ { print $8 }')
[ -z "$stored" ] && pass "release: every file deflated" || fail "release files not deflated: $stored"

for com in $coms; do
    cmp -s "$release/BIN/$com" "build/dos/$com" || fail "release: BIN/$com is not the build's $com"
done

# crlf FILE: every line ends in CR LF, and nothing but printable ASCII.
crlf() {
    [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] &&
        ! tr -d '\r' <"$1" | cmp -s - "$1" &&
        [ "$(tr -d '\r' <"$1" | wc -l)" -eq "$(grep -c $'\r$' "$1")" ] &&
        ! LC_ALL=C grep -q $'[^\r -~]' "$1"
}
for text in APPINFO/XMSKIT.LSM DOC/XMSKIT/README.TXT DOC/XMSKIT/LICENSE.TXT; do
    crlf "$release/$text" && pass "release $text: ASCII, CR LF" || fail "release $text: not ASCII text in CR LF"
done

lsm=$(tr -d '\r' <"$release/APPINFO/XMSKIT.LSM")
field() { echo "$lsm" | sed -n "s/^$1: *//p"; }
lsm_ok=1
[ "$(echo "$lsm" | head -1)" = Begin3 ] && [ "$(echo "$lsm" | tail -1)" = End ] || lsm_ok=0
for name in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
    [ -n "$(field "$name")" ] || { echo "no $name"; lsm_ok=0; }
done
[ "$(field Version)" = "$version" ] || { echo "Version $(field Version), the build's $version"; lsm_ok=0; }
[ "$(field Entered-date)" = "$date" ] || { echo "Entered-date $(field Entered-date)"; lsm_ok=0; }
[ "$(field Platforms)" = DOS ] || lsm_ok=0
grep -q MIT <<<"$(field Copying-policy)" || lsm_ok=0
if [ $lsm_ok = 1 ]; then pass "release LSM: Begin3 ... End, version $version of $date, MIT"; else
    echo "$lsm"
    fail "release LSM"
fi

readme=$(tr -d '\r' <"$release/DOC/XMSKIT/README.TXT")
readme_ok=1
# Here-strings, not pipes: a grep -q that has matched ends before the writer
# has written all, which pipefail would take for a failure.
head -1 <<<"$readme" | grep -qx "XMSKIT $version ($date)" || readme_ok=0
for com in $coms; do
    # A part of its own: the program's usage line, its needs, its statuses.
    part=$(echo "$readme" | awk -v name="${com%.COM}" 'on && /^[^ ]/ { exit } $1 == name { on = 1; next } on { print }')
    grep -q "Needs:" <<<"$part" && grep -q "Exit status:" <<<"$part" || { echo "no part for $com"; readme_ok=0; }
done
grep -q "80386" <<<"$readme" && grep -q "XMS driver" <<<"$readme" || readme_ok=0
[ "$(echo "$readme" | awk 'length > 79' | wc -l)" -eq 0 ] || { echo "lines past 79 columns"; readme_ok=0; }
[ $readme_ok = 1 ] && pass "release README.TXT: every program's usage, needs and exit statuses" || fail "release README.TXT"
tr -d '\r' <"$release/DOC/XMSKIT/LICENSE.TXT" | cmp -s - LICENSE && grep -q "the xmskit developers" LICENSE &&
    pass "release LICENSE.TXT: the MIT licence of the tree" || fail "release LICENSE.TXT differs from LICENSE"

# Each program from the release's BIN in DOSBox: the first case of the table
# for it that runs there, with the suite's harness beside it.
drive=$work/release-dosbox
mkdir -p "$drive"
cp "$release"/BIN/*.COM build/dos/HARNESS.COM build/dos/ERRFILE.COM "$drive/"
for program in $programs; do
    case=$(awk -v program="$program" '
        function done_case() {
            if (name != "" && prog == program && machines ~ /(^| )(dos|dosbox)( |$)/) { print name; found = 1; exit }
            name = ""
        }
        /^case / { done_case(); name = $2; prog = ""; machines = "host dos"; next }
        name != "" && /^program / { prog = $2 }
        name != "" && /^machines / { machines = substr($0, 10) }
        name != "" && /^[ \t]*$/ { done_case() }
        END { if (!found) done_case() }' tests/cases/programs.cases)
    if [ -z "$case" ]; then fail "release: no DOSBox case in the table for $program"; continue; fi
    if build/host/tests/dos_suite -m dosbox -j 1 tests/cases/programs.cases "$drive" "$case" >"$work/suite.log" 2>&1 &&
        grep -q "^1 passed, 0 failed" "$work/suite.log"; then
        pass "release BIN/$(awk -v p="$program" '$1 == "program" && $2 == p && NF == 3 { print $3 }' tests/cases/programs.cases) in DOSBox: case $case"
    else
        tail -20 "$work/suite.log"
        fail "release: $program from BIN in DOSBox, case $case"
    fi
done

end_checks
