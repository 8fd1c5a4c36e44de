#!/bin/bash
# Where the FreeDOS machines' files are missing, the DOS suite runs without
# them: one line names them as skipped and what they need, their cases count
# as not run (never as passed), and asked for by name they fail.
#
#   skip_test.sh DOS_SUITE TABLE
#
# Only cases that run on the FreeDOS machines alone are picked, so no
# emulator starts.
set -u
suite=$1
table=$2
failures=0
fail() {
    echo "FAIL: $1"
    printf '%s\n' "$2" | sed 's/^/    /'
    failures=$((failures + 1))
}
expect_line() {  # NAME OUTPUT LINE
    grep -qxF -- "$3" <<<"$2" || fail "$1: no line \"$3\"" "$2"
}

empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
need="they need XMSKIT_FREEDOS=DIR, a folder with floppy.img HIMEMX.EXE JEMMEX.EXE (see the README)"

out=$(env -u XMSKIT_FREEDOS "$suite" "$table" "$empty/build" 'smoke-break-on' 2>&1)
status=$?
[ $status -eq 0 ] || fail "unset: status $status, not 0" "$out"
expect_line unset "$out" "freedos-himemx, freedos-jemmex: skipped (XMSKIT_FREEDOS is not set): $need"
[ "$(tail -1 <<<"$out")" = "0 passed, 0 failed, 0 crashed and run again, 2 not run" ] ||
    fail "unset: the last line counts the skipped cases as passed or not at all" "$out"

out=$(XMSKIT_FREEDOS=$empty "$suite" "$table" "$empty/build" 'smoke-break-on' 2>&1)
status=$?
[ $status -eq 0 ] || fail "empty folder: status $status, not 0" "$out"
expect_line "empty folder" "$out" "freedos-himemx, freedos-jemmex: skipped ($empty lacks floppy.img HIMEMX.EXE JEMMEX.EXE): $need"

out=$(env -u XMSKIT_FREEDOS "$suite" -m freedos-himemx "$table" "$empty/build" 'smoke-break-on' 2>&1)
status=$?
[ $status -eq 1 ] || fail "named: status $status, not 1" "$out"
expect_line named "$out" "FAIL  freedos-himemx, freedos-jemmex: skipped (XMSKIT_FREEDOS is not set): $need"
[ "$(tail -1 <<<"$out")" = "0 passed, 1 failed, 0 crashed and run again" ] ||
    fail "named: the skipped case does not fail" "$out"

[ $failures -eq 0 ] && echo "the FreeDOS machines are skipped as they must be"
exit $((failures > 0))
