#!/bin/bash
# The FreeDOS runner without a machine: it refuses bad arguments before
# anything starts, with status 2 and the reason (a time-out of 0 would leave a
# hung machine running for ever: timeout 0 is none; a memory size that is no
# number would reach QEMU), and it tells QEMU's ends apart: the debug-exit
# port's power-off (QEMU's status 3) is the only success, a machine that
# stops otherwise (a reset ends QEMU with 0 under -no-reboot) is status 5,
# one that runs past its time-out status 4; only the files the run made
# come back into the case's folder. QEMU and mtools are stand-ins of this
# script's own, on the PATH.
#
#   runner_test.sh FREEDOS_FOLDER_OF_THE_SOURCES
set -u
scripts=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/case" "$work/files" "$work/bin"

fail() {
    echo "FAIL: $1"
    printf '%s\n' "$2" | sed 's/^/    /'
    failures=$((failures + 1))
}

while IFS='|' read -r runner arguments reason; do
    # shellcheck disable=SC2086
    out=$(XMSKIT_FREEDOS=$work/files "$scripts/$runner" $arguments 2>&1)
    status=$?
    [ $status -eq 2 ] && grep -qF -- "$reason" <<<"$out" ||
        fail "$runner $arguments: status $status, not 2 with \"$reason\"" "$out"
done <<CASES
run.sh|$work/case 16 0|bad time-out '0'
run.sh|$work/case 16 x|bad time-out 'x'
run.sh|$work/case 16m 30|bad memory size '16m'
run.sh|$work/none 16 30|$work/none is not a folder
run.sh|$work/case 16|needs DIR, MEGABYTES and TIMEOUT_SECONDS
run-bochs.sh|$work/case 16 0|bad time-out '0'
CASES

# The machine's files, empty: the stand-ins never read them.
touch "$work/files/floppy.img" "$work/files/HIMEMX.EXE" "$work/files/JEMMEX.EXE" "$work/case/SCRIPT.TXT"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/mdel"
# The floppy holds the system's files and the case's; after the run a file
# the run made as well. mcopy notes what it copies back (to a folder).
cat >"$work/bin/mdir" <<MDIR
#!/bin/sh
printf '::/KERNEL.SYS\\n::/SCRIPT.TXT\\n'
if [ -e "$work/listed" ]; then printf '::/OUT.TXT\\n'; fi
touch "$work/listed"
MDIR
cat >"$work/bin/mcopy" <<MCOPY
#!/bin/sh
for last; do :; done
case "\$last" in */) echo "\$4" >>"$work/copied" ;; esac
exit 0
MCOPY
# QEMU as the case says: QEMU_STANDS_IN=STATUS, or "hang".
cat >"$work/bin/qemu-system-i386" <<'QEMU'
#!/bin/sh
[ "$QEMU_STANDS_IN" = hang ] && exec sleep 30
exit "$QEMU_STANDS_IN"
QEMU
chmod +x "$work/bin/"*

while IFS='|' read -r qemu expected reason; do
    rm -f "$work/listed" "$work/copied"
    out=$(PATH="$work/bin:$PATH" QEMU_STANDS_IN=$qemu XMSKIT_FREEDOS=$work/files \
          "$scripts/run.sh" "$work/case" 16 1 2>&1)
    status=$?
    [ $status -eq "$expected" ] && grep -qF -- "$reason" <<<"$out" ||
        fail "QEMU $qemu: status $status, not $expected with \"$reason\"" "$out"
    # Only what the run made comes back, and only from a run that ended well.
    copied=$(cat "$work/copied" 2>/dev/null)
    [ "$copied" = "$([ "$expected" -eq 0 ] && echo ::/OUT.TXT)" ] ||
        fail "QEMU $qemu: copied back: ${copied:-nothing}" "$out"
done <<CASES
3|0|
0|5|the machine stopped without powering off (QEMU's status 0)
1|5|the machine stopped without powering off (QEMU's status 1)
hang|4|no power-off within 1 s
CASES

[ $failures -eq 0 ] && echo "the runner refuses bad arguments and tells QEMU's ends apart"
exit $((failures > 0))
