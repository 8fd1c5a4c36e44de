#!/bin/bash
# The DOSBox conformance suite of the DOS build.
#
#   tests/dos/run-suite.sh [-v] [CASE-PATTERN]
#
# -v lists every case and shows differing bytes; CASE-PATTERN (a shell
# pattern such as 'prncheck-*') picks cases; XMSKIT_DOS_KEEP=1 keeps the case
# folders (scripts, outputs, screens) for a look.
#
# Runs every .COM program of build/dos (XMSKIT_DOS_BUILD overrides the folder)
# in a fresh, headless DOSBox, one run per case, under HARNESS.COM, which
# serves scripted keys (INT 16h) and printer statuses (INT 17h), snapshots the
# text screen at every key read and records the exit status and the printer
# calls. Each case compares standard output byte for byte (CR LF line ends),
# the exit status, the printer calls and, where it matters, the screen.
# Installs DOSBox and builds the programs when they are missing. Exits nonzero
# on any mismatch; the last line reads "N passed, N failed".
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${XMSKIT_DOS_BUILD:-$root/build/dos}
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
pattern=${1:-*}

"$root/scripts/install-deps.sh" dos || { echo "cannot install the DOS build's tools" >&2; exit 2; }

work=$(mktemp -d)
if [ "${XMSKIT_DOS_KEEP:-0}" = 1 ]; then echo "case folders in $work"; else trap 'rm -rf "$work"' EXIT; fi

programs="XMSTOUR.COM STASHVW.COM PORTSCAN.COM PRNCHECK.COM HARNESS.COM SMOKE.COM"
# Bring the programs up to date. A program that does not build fails its own
# cases; the others run.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" >"$work/build.log" 2>&1
else
    (cd "$root" && cmake --preset dos && cmake --build --preset dos) >"$work/build.log" 2>&1
fi
build_status=$?
passed=0
failed=0
if [ $build_status -ne 0 ]; then
    # Programs left from an earlier build still run, but the run fails.
    tail -20 "$work/build.log"
    echo "FAIL  build: the DOS build failed; older programs may be tested below"
    failed=1
fi

# --- running one case -------------------------------------------------------

# dos_run NAME PROGRAM ARGS KEYS STATUSES [xms=true|false] [mem=MB] [out=file|screen]
# Runs PROGRAM with the command tail ARGS under the harness; leaves the case's
# folder in $dir. KEYS uses the harness's escapes (\r, \kHH ...).
dos_run() {
    name=$1 program=$2 args=$3 keys=$4 statuses=$5
    shift 5
    local xms=true mem=16 out=file opt
    for opt in "$@"; do
        case $opt in
        xms=*) xms=${opt#xms=} ;;
        mem=*) mem=${opt#mem=} ;;
        out=*) out=${opt#out=} ;;
        esac
    done
    dir=$work/$name
    mkdir -p "$dir"
    for p in $programs; do [ -f "$build/$p" ] && cp "$build/$p" "$dir/"; done
    {
        printf 'run C:\\%s' "$program"
        [ -n "$args" ] && printf ' %s' "$args"
        printf '\r\n'
        [ -n "$keys" ] && printf 'keys %s\r\n' "$keys"
        [ -n "$statuses" ] && printf 'status %s\r\n' "$statuses"
    } >"$dir/SCRIPT.TXT"
    local redirect=" > OUT.TXT"
    [ "$out" = screen ] && redirect=""
    # EMS would take part of the extended memory; without it DOSBox's XMS
    # driver reports memsize - 1 MB - 64 KB free.
    cat >"$dir/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
memsize=$mem
[cpu]
cycles=max
[dos]
xms=$xms
ems=false
umb=false
[autoexec]
mount c "$dir"
c:
HARNESS.COM SCRIPT.TXT$redirect
exit
EOF
    # DOSBox ignores SIGTERM at cycles=max; HOME keeps it off the user's
    # own configuration.
    HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -s KILL 30 dosbox -conf "$dir/dosbox.conf" -noconsole -exit >"$dir/dosbox.log" 2>&1
    problems=()
    [ -f "$build/$program" ] || problems+=("$program was not built")
}

# --- checks -----------------------------------------------------------------

# The expected text is given with LF line ends; DOS writes CR LF.
crlf() { printf '%s' "$1" | sed -z 's/\n/\r\n/g'; }

show_difference() {
    if [ $verbose -eq 1 ]; then
        diff <(od -An -c "$1") <(od -An -c "$2") | head -20 | sed 's/^/        /'
    fi
}

check_stdout() {
    crlf "$1" >"$dir/expected.out"
    if [ ! -f "$dir/OUT.TXT" ]; then
        problems+=("no standard output file")
    elif ! cmp -s "$dir/expected.out" "$dir/OUT.TXT"; then
        problems+=("standard output differs ($(cmp "$dir/expected.out" "$dir/OUT.TXT" 2>&1 | head -1))")
        show_difference "$dir/expected.out" "$dir/OUT.TXT"
    fi
}

check_exit() {
    local got
    got=$(tr -d '\r\n' <"$dir/EXIT.TXT" 2>/dev/null)
    [ "$got" = "$1" ] || problems+=("status: expected '$1', got '${got:-nothing}'")
}

# Lines "AH AL DX answer", one per INT 17h call.
check_printer_calls() {
    crlf "$1" >"$dir/expected.prn"
    if ! cmp -s "$dir/expected.prn" "$dir/PRNLOG.TXT" 2>/dev/null; then
        problems+=("printer calls differ: $(tr '\r\n' ' ;' <"$dir/PRNLOG.TXT" 2>/dev/null | head -c 120)")
    fi
}

# check_screen INDEX FILE: snapshot INDEX (0 = the first key read) is the
# 4000 bytes of FILE.
check_screen() {
    dd if="$dir/SCREENS.BIN" of="$dir/screen$1.bin" bs=4000 skip="$1" count=1 2>/dev/null
    if ! cmp -s "$2" "$dir/screen$1.bin"; then
        problems+=("screen $1 differs ($(cmp "$2" "$dir/screen$1.bin" 2>&1 | head -1))")
    fi
}

# check_keys_read "N of M": how many of the script's keys the program read.
check_keys_read() {
    local got
    got=$(tr -d '\r\n' <"$dir/KEYS.TXT" 2>/dev/null)
    [ "$got" = "$1" ] || problems+=("keys read: expected '$1', got '${got:-nothing}'")
}

check_snapshot_count() {
    local size
    size=$(stat -c %s "$dir/SCREENS.BIN" 2>/dev/null || echo 0)
    [ "$size" -eq $(($1 * 4000)) ] || problems+=("expected $1 screens, got $((size / 4000))")
}

finish() {
    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
        [ $verbose -eq 1 ] && echo "pass  $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
        local p
        for p in "${problems[@]}"; do echo "      $p"; done
    fi
}

wanted() { [[ $1 == $pattern ]]; }

# --- screens ----------------------------------------------------------------

# A screen of one letter in attribute 7 in all 2000 cells.
letter_screen() {
    local cell
    cell=$(printf '%s\\007' "$1")
    for _ in $(seq 2000); do printf "$cell"; done
}

# A blank screen (attribute 7) with TEXT on row ROW from column 0.
screen_with_row() {
    local row=$1 text=$2 r line
    for ((r = 0; r < 25; r++)); do
        line=""
        [ $r -eq "$row" ] && line=$text
        printf '%-80s' "$line" | sed 's/./&\x07/g'
    done
}

# --- the runtime --------------------------------------------------------------

if wanted smoke; then
    dos_run smoke SMOKE.COM " alpha  b"$'\t'"c " "" ""
    check_stdout 'construct first
construct second
main argc=4
argv[1]=<alpha>
argv[2]=<b>
argv[3]=<c>
bss clear
heap two blocks
heap refuses 65535
heap exhausted to null
heap merged again
base memory 640
line one
line two
printer 3
destroy second
destroy first
'
    check_exit "exit 44"
    finish
fi

if wanted smoke-keys; then
    # An extended key reads as 0 and its scan code; DOS function 0Ch/01h and
    # line input of handle 0 take their keys through INT 16h as well; the
    # typed line is corrected with Backspace and echoed on the screen only.
    dos_run smoke-keys SMOKE.COM "keys" 'a\k3Bz-44\b2\rp' "18 D0"
    check_stdout 'construct first
construct second
name C:\SMOKE.COM
waiting 0
keys 97 0 59
echoed 122
typed -42
polled 112
printer 0 18
printer 1 D0
destroy second
destroy first
'
    check_exit "exit 7"
    check_printer_calls '02 00 0000 18
02 00 0001 D0
'
    finish
fi

if wanted smoke-xms; then
    # DOSBox's driver turns A20 on for a global enable even without the HMA.
    dos_run smoke-xms SMOKE.COM "xms" "" ""
    check_stdout 'construct first
construct second
installed 80
entry set
free 15296 15296
a20 1 reaches the HMA
a20 0 wraps
destroy second
destroy first
'
    check_exit "exit 0"
    finish
fi

# --- xmstour ------------------------------------------------------------------

xmstour_gate='Can'"'"'t continue the XMS demo.
No extended memory manager installed, or
not enough extended memory available (needs 64k).
Add HIMEM.SYS to your config.sys file.
'

# The whole tour as DOSBox's driver answers it: the HMA is refused, so A20
# cannot be enabled globally; L free KB gives four blocks of L/5 KB, handles
# 1 to 4, and block 0 grows to L/5 + 64.
xmstour_tour() {
    local largest=$1
    printf '%s' "
-----------
Status Info
-----------
Available Extended Memory = $largest
Total Available = $largest

--------------------------
High Memory Area Functions
--------------------------
Requesting HMA...
HMA gotten - NOT!
Enabling A20 line...
Error enabling A20
Checking current A20 state...
A20 Disabled.

-------------------------------
Extended Memory Block Functions
-------------------------------
EMBHandle #0 = 1
EMBHandle #1 = 2
EMBHandle #2 = 3
EMBHandle #3 = 4
Reallocated to $((largest / 5 + 64))k bytes...
Writing Hi From Extended Mem! to extended memory...
Read in from EMB...-> Hi From Extended Mem!
Freeing block...
"
}

# name | arguments | xms | memsize | expected output | status
while IFS='|' read -r case_name args xms mem kind status; do
    wanted "$case_name" || continue
    dos_run "$case_name" XMSTOUR.COM "$args" "" "" "xms=$xms" "mem=$mem"
    case $kind in
    gate) check_stdout "$xmstour_gate" ;;
    tour*) check_stdout "$(xmstour_tour "${kind#tour }")"$'\n' ;;
    esac
    check_exit "exit $status"
    check_printer_calls ''
    finish
done <<'EOF'
xmstour-16mb||true|16|tour 15296|0
xmstour-2mb||true|2|tour 960|0
xmstour-no-driver||false|16|gate|1
xmstour-1mb||true|1|gate|1
xmstour-arguments-ignored|a b|true|16|tour 15296|0
EOF

# --- stashview ----------------------------------------------------------------

stashview_start='Please wait...Stuffing screen 0...
Please wait...Stuffing screen 1...
Please wait...Stuffing screen 2...
Presenting the...(strike practically any key)

        abc'"'"'s of the XMSHandle class!          
Enter a character -> Enter an integer -> Enter a long -> A character, and integer, and a long...
'
letter_screen a >"$work/screen-a.bin"
letter_screen b >"$work/screen-b.bin"
letter_screen c >"$work/screen-c.bin"

# name | keys: four waits, then the typed values | the last line
while IFS='|' read -r case_name keys last; do
    wanted "$case_name" || continue
    dos_run "$case_name" STASHVW.COM "" "$keys" ""
    check_stdout "$stashview_start$last"
    check_exit "exit 0"
    # Key reads: the wait before the images, one after each image, then the
    # typed keys; the images stand at the second, third and fourth.
    check_screen 1 "$work/screen-a.bin"
    check_screen 2 "$work/screen-b.bin"
    check_screen 3 "$work/screen-c.bin"
    finish
done <<'EOF'
stashview-values| \r\e\tx\r-5\r100000\r|x, -5, and 100000
stashview-range-ends|abcdZ\r-32768\r2147483647\r|Z, -32768, and 2147483647
stashview-bases|abcd#\r010\r0x10\r|#, 8, and 16
stashview-low-16-bits|abcdq\r70000\r-1\r|q, 4464, and -1
EOF

# With the extended key the four waits end after three key presses.
if wanted stashview-function-key; then
    dos_run stashview-function-key STASHVW.COM "" '\k3B\k48\r!\r1\r2\r' ""
    check_stdout "$stashview_start"'!, 1, and 2'
    check_exit "exit 0"
    check_screen 1 "$work/screen-b.bin"
    finish
fi

stashview_gate='Cannot run the demo...
Either HIMEM.SYS has not been properly installed,
or there is not enough extended memory (12k).
'
while IFS='|' read -r case_name xms mem; do
    wanted "$case_name" || continue
    dos_run "$case_name" STASHVW.COM "" "" "" "xms=$xms" "mem=$mem"
    check_stdout "$stashview_gate"
    check_exit "exit 1"
    check_snapshot_count 1
    finish
done <<'EOF'
stashview-no-driver|false|16
stashview-1mb|true|1
EOF

# --- portscan -----------------------------------------------------------------

portscan_phrases=(
    "printer is ready and has paper:"
    "printer is off-line:"
    "printer is out of paper:"
    "printer is powered off:    "
    "no printer is attached:"
)

# portscan_expect PORT STATUSES...: the five reports when the printer service
# answers the statuses in turn (the last repeats), and the printer calls.
# DOSBox echoes the key of DOS function 0Ch/01h on the screen only, so no
# echo stands in the redirected output.
portscan_expect() {
    local port=$1 index
    shift
    local answers=("$@") call=0 c k s
    expected_out="" expected_calls=""
    index=$(printf '%04X' $((port - 1)))
    for c in 0 1 2 3 4; do
        expected_out+=$'\n\n'"   Status of LPT$port port when ${portscan_phrases[c]}"$'\n'
        for k in "02:      Initial status : " "00:      Printing NULL  : " "02:      Trailing status: "; do
            s=${answers[call < ${#answers[@]} ? call : ${#answers[@]} - 1]}
            call=$((call + 1))
            expected_out+="${k#*:}$s"$'\n'
            expected_calls+="${k%%:*} 00 $index $s"$'\n'
        done
    done
}

# name | arguments | statuses | port (0: refused)
while IFS='|' read -r case_name args statuses port; do
    wanted "$case_name" || continue
    dos_run "$case_name" PORTSCAN.COM "$args" '\r\r\r\r\r' "$statuses"
    if [ "$port" -eq 0 ]; then
        # The usage goes to standard error, which DOS cannot redirect.
        check_stdout ""
        check_exit "exit 1"
        check_printer_calls ""
        check_snapshot_count 1
    else
        read -r -a answers <<<"$statuses"
        portscan_expect "$port" "${answers[@]}"
        check_stdout "$expected_out"
        check_exit "exit 0"
        check_printer_calls "$expected_calls"
        check_snapshot_count 6
    fi
    finish
done <<'EOF'
portscan-no-argument||90|1
portscan-1|1|90|1
portscan-2|2|90|2
portscan-2abc|2abc|90|2
portscan-3|3|90|0
portscan-0|0|90|0
portscan-x|x|90|0
portscan-12|12|90|0
portscan-several-arguments|2 1 x|90|2
portscan-18-then-90||18 90|1
portscan-02||02|1
portscan-D0|2|D0|2
portscan-five-conditions||90 90 90 18 18 18 28 28 28 48 48 48 30 30 30|1
EOF

# Any key continues, not only Return; one key per prompt.
if wanted portscan-any-key; then
    dos_run portscan-any-key PORTSCAN.COM "" 'a \e\k3Bq' "90"
    portscan_expect 1 90
    check_stdout "$expected_out"
    check_exit "exit 0"
    finish
fi

# Keys typed before a prompt are discarded (\a: a key already waiting), so
# each prompt takes the key typed after it: all seven keys are read.
if wanted portscan-typed-ahead; then
    dos_run portscan-typed-ahead PORTSCAN.COM "" '\aZ\r\aY\r\r\r\r' "90"
    portscan_expect 1 90
    check_stdout "$expected_out"
    check_exit "exit 0"
    check_keys_read "7 of 7"
    finish
fi

# --- prncheck -----------------------------------------------------------------

nl=$'\n'
nl10=$nl$nl$nl$nl$nl$nl$nl$nl$nl$nl
offline="          Printer is off line!  "
unknown="          Unknown printer problem!  "
invalid="    Printer port is invalid!  Try again with a valid port specification."$'\n'
wait_text="Correct and press a key..."
invocation='

Improper LPT port designation!

Invocation:  C:\PRNCHECK.COM [1|2 d] 
    where 1=LPT1, 2=LPT2
          d - enables debug mode
'

# A printer that never gets ready: one test per key, until the harness ends
# the program at the wait after the last scripted key.
# name | arguments | keys | statuses | expected output ($-variables expanded) | status | printer calls (; between)
while IFS='|' read -r case_name args keys statuses output status calls; do
    wanted "$case_name" || continue
    dos_run "$case_name" PRNCHECK.COM "$args" "$keys" "$statuses"
    eval "expected=\"$output\""
    check_stdout "$expected"
    check_exit "$status"
    check_printer_calls "${calls//;/$'\n'}"
    finish
done <<'EOF'
prncheck-ready|||||exit 0|02 00 0000 90;
prncheck-1|1||90||exit 0|02 00 0000 90;
prncheck-2|2||90||exit 0|02 00 0001 90;
prncheck-2abc|2abc||90||exit 0|02 00 0001 90;
prncheck-3|3||90|$invocation|exit 2|
prncheck-0|0||90|$invocation|exit 2|
prncheck-x|x||90|$invocation|exit 2|
prncheck-d-alone|d||90|$invocation|exit 2|
prncheck-12|12||02|$nl10$invalid|exit 2|02 00 000B 02;
prncheck-several-arguments|2 d z|x|18 90|$nl10$offline$wait_text|exit 0|02 00 0001 18;02 00 0001 90;
prncheck-18-then-90||x|18 90|$nl10$offline$wait_text|exit 0|02 00 0000 18;02 00 0000 90;
prncheck-18-debug|1 d|x|18 90|$nl10$offline$wait_text (ptrstat = 18)|exit 0|02 00 0000 18;02 00 0000 90;
prncheck-Debug-word|2 Debug|x|18 90|$nl10$offline$wait_text (ptrstat = 18)|exit 0|02 00 0001 18;02 00 0001 90;
prncheck-x-no-debug|1 x|x|18 90|$nl10$offline$wait_text|exit 0|02 00 0000 18;02 00 0000 90;
prncheck-02|||02|$nl10$invalid|exit 2|02 00 0000 02;
prncheck-02-debug|1 D||02|$nl10$invalid    (ptrstat = 02)$nl|exit 2|02 00 0000 02;
prncheck-D0|2|ab|D0|$nl10$unknown$wait_text$nl10$unknown$wait_text$nl10$unknown$wait_text|keys ran out|02 00 0001 D0;02 00 0001 D0;02 00 0001 D0;
EOF

# Keys waiting before the wait are read and dropped; the test comes again
# only after the key typed during the wait.
if wanted prncheck-typed-ahead; then
    dos_run prncheck-typed-ahead PRNCHECK.COM "" '\aZ\a\k3Bx' "18 90"
    check_stdout "$nl10$offline$wait_text"
    check_exit "exit 0"
    check_keys_read "3 of 3"
    check_printer_calls $'02 00 0000 18\n02 00 0000 90\n'
    finish
fi

# On the console: the cleared screen holds the message on its eleventh line,
# the debug text right after it, when the program waits for the key.
if wanted prncheck-screen; then
    dos_run prncheck-screen PRNCHECK.COM "1 d" "x" "18 90" out=screen
    screen_with_row 10 "$offline$wait_text (ptrstat = 18)" >"$work/screen-offline.bin"
    check_screen 0 "$work/screen-offline.bin"
    check_exit "exit 0"
    finish
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
