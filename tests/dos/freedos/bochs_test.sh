#!/bin/bash
# The test of run-bochs.sh, run by hand where the FreeDOS machine's files are
# (about 20 s; the test command leaves Bochs out):
#
#   XMSKIT_FREEDOS=DIR tests/dos/freedos/bochs_test.sh [DOS_BUILD]
#
# DOS_BUILD (build/dos by default) holds the built XMSTOUR.COM and
# POWEROFF.COM. The test checks that a run under each driver powers off and
# brings the program's output back, that a machine that never powers off is
# stopped at the time-out, and that emulated time follows the instruction
# count: a fixed loop reads the same BIOS tick count and timer counter in two
# runs, and as many ticks as its instructions take at 20 million a second.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/dos}
failures=0
fail() {
    echo "FAIL: $1"
    [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /'
    failures=$((failures + 1))
}

if ! why=$("$here/run-bochs.sh" check); then
    echo "$why" >&2
    exit 2
fi
for f in XMSTOUR.COM POWEROFF.COM; do
    [ -f "$build/$f" ] || { echo "bochs_test.sh: no $build/$f (cmake --build --preset dos)" >&2; exit 2; }
done
command -v as >/dev/null 2>&1 && command -v ld >/dev/null 2>&1 ||
    { echo "bochs_test.sh: as and ld are needed (binutils)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/xmskit-bochs-test-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

crlf() { sed 's/$/\r/'; }
config() {  # DRIVER_LINE
    crlf <<EOF
SWITCHES=/N /F
$1
BREAK=OFF
DOS=LOW
FILES=20
BUFFERS=10
SHELL=A:\\COMMAND.COM /E:512 /P
EOF
}
himemx='DEVICE=A:\HIMEMX.EXE /METHOD:FAST'
jemmex='DEVICE=A:\JEMMEX.EXE NOEMS X=TEST A20METHOD:FAST'
machine() {  # NAME DRIVER_LINE PROGRAM [AUTOEXEC_LAST_LINE]
    mkdir "$work/$1"
    config "$2" >"$work/$1/FDCONFIG.SYS"
    printf '@ECHO OFF\nA:\\%s > A:\\OUT.TXT\n%s\n' "$(basename "$3")" "${4-A:\\POWEROFF.COM}" | crlf >"$work/$1/AUTOEXEC.BAT"
    cp "$3" "$build/POWEROFF.COM" "$work/$1/"
}

# The tour under each driver: the free memory is the Bochs BIOS's (it keeps
# less at the top of memory than QEMU's SeaBIOS).
for run in "himemx 15130" "jemmex 14886"; do
    set -- $run
    eval "line=\$$1"
    machine "tour-$1" "$line" "$build/XMSTOUR.COM"
    out=$("$here/run-bochs.sh" "$work/tour-$1" 16 120 2>&1)
    status=$?
    if [ $status -ne 0 ]; then
        fail "tour under $1: status $status, not 0" "$out"
        continue
    fi
    text=$(tr -d '\r' 2>/dev/null <"$work/tour-$1/OUT.TXT")
    grep -qxF "Available Extended Memory = $2" <<<"$text" && grep -qxF "Read in from EMB...-> Hi From Extended Mem!" <<<"$text" ||
        fail "tour under $1: not the tour with $2 KB free" "$text"
done

# A machine left at the DOS prompt never powers off: the time-out ends it,
# and nothing comes back.
machine hang "$himemx" "$build/XMSTOUR.COM" "REM no power-off"
out=$("$here/run-bochs.sh" "$work/hang" 16 5 2>&1)
status=$?
[ $status -eq 4 ] || fail "hang: status $status, not 4" "$out"
[ ! -e "$work/hang/OUT.TXT" ] || fail "hang: a file came back from a machine that did not power off"

# The timer reader: the BIOS tick count (0040:006Ch) and channel 0's latched
# counter, before and after 305 * 65536 iterations of LOOP, about 20 million
# instructions: one emulated second, 18.2 ticks.
cat >"$work/timer.s" <<'EOF'
    .code16
    .globl _start
_start:
    call sample
    movw $305, %si
1:  xorw %cx, %cx
2:  loop 2b
    decw %si
    jnz 1b
    call sample
    movw $0x4C00, %ax
    int $0x21
sample:
    cli
    xorb %al, %al
    outb %al, $0x43
    inb $0x40, %al
    movb %al, %bl
    inb $0x40, %al
    movb %al, %bh
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x6E, %ax
    movw 0x6C, %dx
    popw %ds
    sti
    pushw %bx
    pushw %dx
    call hex
    popw %ax
    call hex
    movb $' ', %dl
    call put
    popw %ax
    call hex
    movb $'\n', %dl
    call put
    ret
hex:
    movw $4, %cx
3:  rolw $4, %ax
    pushw %ax
    andb $15, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 4f
    addb $7, %al
4:  movb %al, %dl
    call put
    popw %ax
    loop 3b
    ret
put:
    pushw %ax
    movb $2, %ah
    int $0x21
    popw %ax
    ret
EOF
as --32 -o "$work/timer.o" "$work/timer.s" && ld -m elf_i386 -Ttext 0x100 --oformat binary -o "$work/TIMER.COM" "$work/timer.o" ||
    { echo "bochs_test.sh: cannot assemble the timer reader" >&2; exit 2; }
readings=()
for n in 1 2; do
    machine "timer-$n" "$himemx" "$work/TIMER.COM"
    out=$("$here/run-bochs.sh" "$work/timer-$n" 16 120 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "timer, run $n: status $status, not 0" "$out"
    readings+=("$(tr -d '\r' 2>/dev/null <"$work/timer-$n/OUT.TXT")")
done
if [ "${readings[0]}" != "${readings[1]}" ]; then
    fail "timer: two runs read different times" "$(printf 'run 1:\n%s\nrun 2:\n%s' "${readings[0]}" "${readings[1]}")"
elif ! [[ ${readings[0]} =~ ^([0-9A-F]{8})\ [0-9A-F]{4}$'\n'([0-9A-F]{8})\ [0-9A-F]{4}$ ]]; then
    fail "timer: not two readings" "${readings[0]}"
else
    ticks=$((16#${BASH_REMATCH[2]} - 16#${BASH_REMATCH[1]}))
    [ $ticks -ge 17 ] && [ $ticks -le 20 ] ||
        fail "timer: 20 million instructions took $ticks ticks, not 18 or so" "${readings[0]}"
fi

[ $failures -eq 0 ] && echo "run-bochs.sh runs the FreeDOS machine as it must"
exit $((failures > 0))
