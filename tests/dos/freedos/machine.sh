# What both runners of the FreeDOS machine share (run.sh under QEMU,
# run-bochs.sh under Bochs): the machine's files, the arguments of a run,
# the floppy that a run boots and the files read back from it. Sourced, with
# $runner set to the sourcing script's name for its messages.
#
# The machine's files come from the folder that XMSKIT_FREEDOS names:
# floppy.img (a FreeDOS boot floppy: kernel and shell), HIMEMX.EXE and
# JEMMEX.EXE. None of them is part of the kit.

machine_files=(floppy.img HIMEMX.EXE JEMMEX.EXE)

# Says in one line what of the machine's files is missing (status 0), or
# nothing (status 1).
missing() {
    local folder=${XMSKIT_FREEDOS:-}
    if [ -z "$folder" ]; then
        echo "XMSKIT_FREEDOS is not set"
        return 0
    fi
    local absent=()
    for f in "${machine_files[@]}"; do
        [ -f "$folder/$f" ] || absent+=("$f")
    done
    if [ ${#absent[@]} -gt 0 ]; then
        echo "$folder lacks ${absent[*]}"
        return 0
    fi
    return 1
}

usage() {
    echo "$runner: $1" >&2
    echo "usage: $runner check | $runner DIR MEGABYTES TIMEOUT_SECONDS [PORT_FILE]" >&2
    exit 2
}

# Sets dir, megabytes, seconds and port from a run's arguments, or exits
# with the runner's status for bad arguments or missing files.
read_run_arguments() {
    [ $# -ge 3 ] && [ $# -le 4 ] || usage "needs DIR, MEGABYTES and TIMEOUT_SECONDS"
    dir=$1
    megabytes=$2
    seconds=$3
    port=${4:-}
    [ -d "$dir" ] || usage "$dir is not a folder"
    [[ $megabytes =~ ^[0-9]+$ ]] || usage "bad memory size '$megabytes'"
    [[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage "bad time-out '$seconds'"
    local why
    if why=$(missing); then
        echo "$runner: the FreeDOS machine's files are missing: $why" >&2
        exit 1
    fi
    command -v mcopy >/dev/null 2>&1 || usage "mtools are not installed (scripts/install-deps.sh dos)"
}

# Makes the run's folder (work) and in it the floppy (image): a copy of the
# machine's floppy whose own CONFIG.SYS, AUTOEXEC.BAT and README.TXT make
# way for every file of DIR, with both drivers beside them.
make_floppy() {
    # mtools refuses an image whose geometry it does not know unless told.
    export MTOOLS_SKIP_CHECK=1
    work=$(mktemp -d "${TMPDIR:-/tmp}/xmskit-freedos-XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    image=$work/floppy.img
    cp "$XMSKIT_FREEDOS/floppy.img" "$image" || exit 1
    mdel -i "$image" ::CONFIG.SYS ::AUTOEXEC.BAT ::README.TXT 2>/dev/null
    local given=() f
    for f in "$dir"/*; do
        [ -f "$f" ] && given+=("$f")
    done
    mcopy -o -i "$image" "${given[@]}" "$XMSKIT_FREEDOS/HIMEMX.EXE" "$XMSKIT_FREEDOS/JEMMEX.EXE" :: ||
        { echo "$runner: cannot put the files on the floppy" >&2; exit 1; }
    floppy_before=$(mdir -b -i "$image" ::)
}

# Copies every file that the run made on the floppy into DIR.
copy_back() {
    local entry
    while IFS= read -r entry; do
        grep -qxF "$entry" <<<"$floppy_before" && continue
        mcopy -n -i "$image" "$entry" "$dir/" || exit 1
    done < <(mdir -b -i "$image" ::)
}
