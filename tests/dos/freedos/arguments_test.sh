#!/bin/bash
# The FreeDOS runners refuse bad arguments before anything starts, with
# status 2 and the reason: a time-out of 0 would leave a hung machine running
# for ever (timeout 0 is none), a memory size that is no number would reach
# QEMU. No emulator is needed.
#
#   arguments_test.sh FREEDOS_FOLDER_OF_THE_SOURCES
set -u
scripts=$1
failures=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

while IFS='|' read -r runner arguments reason; do
    # shellcheck disable=SC2086
    out=$(XMSKIT_FREEDOS=$dir "$scripts/$runner" $arguments 2>&1)
    status=$?
    if [ $status -ne 2 ] || ! grep -qF -- "$reason" <<<"$out"; then
        echo "FAIL: $runner $arguments: status $status, not 2 with \"$reason\""
        printf '%s\n' "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done <<CASES
run.sh|$dir 16 0|bad time-out '0'
run.sh|$dir 16 x|bad time-out 'x'
run.sh|$dir 16m 30|bad memory size '16m'
run.sh|$dir/none 16 30|$dir/none is not a folder
run.sh|$dir 16|needs DIR, MEGABYTES and TIMEOUT_SECONDS
run-bochs.sh|$dir 16 0|bad time-out '0'
CASES

[ $failures -eq 0 ] && echo "the runners refuse bad arguments"
exit $((failures > 0))
