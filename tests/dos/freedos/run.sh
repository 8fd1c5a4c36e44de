#!/bin/bash
# Runs one FreeDOS session under QEMU, headless, the way the DOS suite runs
# DOSBox:
#
#   run.sh check
#   run.sh DIR MEGABYTES TIMEOUT_SECONDS [PORT_FILE]
#
# The machine's files come from the folder that XMSKIT_FREEDOS names:
# floppy.img (a FreeDOS boot floppy: kernel and shell), HIMEMX.EXE and
# JEMMEX.EXE. None of them is part of the kit; "run.sh check" says in one line
# what is missing (status 1) or nothing (status 0).
#
# A run boots a copy of the floppy, whose own CONFIG.SYS, AUTOEXEC.BAT and
# README.TXT are replaced by every file of DIR: DIR holds FDCONFIG.SYS and an
# AUTOEXEC.BAT that ends with A:\POWEROFF.COM, the programs and their tools.
# Both drivers are put beside them. The machine has MEGABYTES of memory; with
# PORT_FILE it has a parallel port (LPT1) whose bytes land in that file, else
# none. After the power-off every file that the run made on A: is copied back
# into DIR. run-bochs.sh runs the same machine in Bochs.
#
# Exit status:
#   0  the machine powered off (POWEROFF.COM ran) and the files are back
#   4  no power-off within the time-out: the machine hangs (nothing is read
#      back, since DOS had not written its buffers)
#   5  the machine stopped some other way (QEMU's status in the message)
#   1  the machine's files are missing (the message says which)
#   2  bad arguments, or QEMU or mtools missing
set -u
runner=run.sh
. "$(dirname "$0")/machine.sh"

if [ $# -eq 1 ] && [ "$1" = check ]; then
    if why=$(missing); then
        echo "freedos-himemx, freedos-jemmex: skipped ($why): they need XMSKIT_FREEDOS=DIR, a folder with ${machine_files[*]} (see the README)"
        exit 1
    fi
    exit 0
fi

read_run_arguments "$@"
command -v qemu-system-i386 >/dev/null 2>&1 || usage "qemu-system-i386 is not installed (scripts/install-deps.sh dos)"
make_floppy

parallel=(-parallel none)
if [ -n "$port" ]; then
    : >"$port" || exit 1
    parallel=(-parallel "file:$port")
fi
# The debug-exit device ends QEMU when POWEROFF.COM writes 1 to port F4h:
# QEMU's status is then 1 * 2 + 1.
timeout -s KILL "$seconds" qemu-system-i386 -machine pc,accel=tcg -cpu pentium3 -m "$megabytes" \
    -drive "file=$image,if=floppy,format=raw,index=0" -boot a \
    -display none -serial none "${parallel[@]}" -net none \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -no-reboot
status=$?
if [ $status -eq 137 ]; then
    echo "run.sh: no power-off within $seconds s" >&2
    exit 4
fi
if [ $status -ne 3 ]; then
    echo "run.sh: the machine stopped without powering off (QEMU's status $status)" >&2
    exit 5
fi

copy_back
exit 0
