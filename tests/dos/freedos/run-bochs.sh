#!/bin/bash
# Runs one session of the FreeDOS machine in Bochs instead of QEMU, headless
# and unattended, for figures of emulated time: Bochs counts one tick per
# instruction (and per iteration of a rep instruction), 20 million a second
# of emulated time, and its clock follows that count, not the host's, so the
# BIOS tick count and the timer's counter read the same in every run, idle or
# on a loaded host. A boot and a short program take about 2 s of host time;
# Bochs runs some 15 million instructions a host second.
#
#   run-bochs.sh check
#   run-bochs.sh DIR MEGABYTES TIMEOUT_SECONDS [PORT_FILE]
#
# The same contract as run.sh. The machine's files come from the folder that
# XMSKIT_FREEDOS names (floppy.img, HIMEMX.EXE, JEMMEX.EXE); "run-bochs.sh
# check" says in one line what is missing, files or Bochs (status 1), or
# nothing (status 0).
#
# DIR holds FDCONFIG.SYS, an AUTOEXEC.BAT that ends with A:\POWEROFF.COM
# (POWEROFF.COM is built with the DOS programs), and the programs. A run
# boots a copy of the floppy whose own CONFIG.SYS, AUTOEXEC.BAT and
# README.TXT are replaced by every file of DIR, with both drivers beside
# them; after the power-off every file that the run made on A: (a program's
# redirected output, say) is copied back into DIR. FDCONFIG.SYS picks the
# driver, as the DOS suite writes it:
#
#   SWITCHES=/N /F
#   DEVICE=A:\HIMEMX.EXE /METHOD:FAST     or: DEVICE=A:\JEMMEX.EXE NOEMS X=TEST A20METHOD:FAST
#   BREAK=OFF
#   DOS=LOW
#   FILES=20
#   BUFFERS=10
#   SHELL=A:\COMMAND.COM /E:512 /P
#
# and AUTOEXEC.BAT, for instance:
#
#   @ECHO OFF
#   A:\BENCH.COM > A:\OUT.TXT
#   A:\POWEROFF.COM
#
# (both with CR LF line ends). The machine is a Pentium with MEGABYTES of
# memory; with PORT_FILE it has a parallel port (LPT1) whose bytes land in
# that file, else none. The screen is not kept: a program's results come
# back as files on A:. The Bochs BIOS keeps less of the top of memory than
# QEMU's SeaBIOS: the drivers report more free memory here (of 16 MB,
# HimemX 15,130 KB against 15,066; JemmEx 14,886 KB against 14,810).
#
# Exit status:
#   0  the machine powered off (POWEROFF.COM ran) and the files are back
#   4  no power-off within the time-out (TIMEOUT_SECONDS of host time):
#      nothing is read back, since DOS had not written its buffers
#   5  Bochs stopped some other way (the end of its log in the message)
#   1  the machine's files are missing (the message says which)
#   2  bad arguments, or Bochs, script or mtools missing
set -u
runner=run-bochs.sh
. "$(dirname "$0")/machine.sh"

# Debian's Bochs has no display that needs no terminal: its text display
# runs in a pseudo-terminal that script makes.
tools_missing() {
    command -v bochs >/dev/null 2>&1 || { echo "bochs is not installed"; return 0; }
    command -v script >/dev/null 2>&1 || { echo "script is not installed"; return 0; }
    return 1
}

if [ $# -eq 1 ] && [ "$1" = check ]; then
    if why=$(missing) || why=$(tools_missing); then
        echo "FreeDOS in Bochs: cannot run ($why): it needs XMSKIT_FREEDOS=DIR, a folder with ${machine_files[*]}, and Bochs (scripts/install-deps.sh dos)"
        exit 1
    fi
    exit 0
fi

read_run_arguments "$@"
if why=$(tools_missing); then usage "$why (scripts/install-deps.sh dos)"; fi
make_floppy

parallel="parport1: enabled=0"
if [ -n "$port" ]; then
    : >"$port" || exit 1
    parallel="parport1: enabled=1, file=\"$(realpath "$port")\""
fi
log=$work/bochs.log
# clock: sync=none makes emulated time follow the instruction count alone.
# The debugger built into Debian's Bochs stops before the first
# instruction: the rc file runs past it.
cat >"$work/bochsrc" <<BOCHSRC
config_interface: textconfig
display_library: term
megs: $megabytes
cpu: model=pentium, count=1, ips=20000000, reset_on_triple_fault=0
clock: sync=none, time0=946684800, rtc_sync=0
floppya: type=1_44, 1_44="$image", status=inserted
boot: floppy
vga: extension=none, update_freq=5, realtime=0
mouse: enabled=0
speaker: enabled=0
$parallel
log: $log
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
BOCHSRC
printf 'c\nquit\n' >"$work/rc"

# POWEROFF.COM's APM power-off makes the BIOS ask Bochs to shut down; Bochs's
# own exit status then says nothing reliable (1, once a crash after the
# shutdown), so the log line decides. The time-out kills Bochs itself, inside
# the terminal; the outer one bounds script in case it does not end with it.
command=$(printf 'timeout -s KILL %q bochs -q -rc %q -f %q' "$seconds" "$work/rc" "$work/bochsrc")
(cd "$work" && TERM=vt100 timeout -s KILL $((seconds + 10)) script -qefc "$command" "$work/screen" </dev/null >/dev/null)
status=$?
if grep -q "shutdown requested" "$log" 2>/dev/null; then
    copy_back
    exit 0
fi
if [ $status -eq 137 ]; then
    echo "run-bochs.sh: no power-off within $seconds s" >&2
    exit 4
fi
# Bochs names the reason it gave up on the terminal (a bad setting) or in
# its log (a panic).
why=$(cat "$log" "$work/screen" 2>/dev/null | tr -d '\r' | grep -A1 "exiting with the following message" | tail -1)
[ -n "$why" ] || why=$(grep -E '^[0-9]+[ep]\[' "$log" 2>/dev/null | tail -1)
echo "run-bochs.sh: Bochs stopped without powering off (status $status): $why" >&2
exit 5
