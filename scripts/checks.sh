# The frame of a script of checks, sourced by the package and example tests:
# a temporary folder (kept for a look when the variable named by $1 is 1),
# a tally of failures, and quiet steps that show their log only on failure.
#
#   . scripts/checks.sh XMSKIT_PACKAGE_KEEP package
#
# Then the script checks, counting with pass and fail, and ends with
# end_checks, whose status is nonzero after any failure.
keep_var=$1
checks_name=$2
work=$(mktemp -d)
if [ "${!keep_var:-0}" = 1 ]; then echo "$checks_name folders in $work"; else trap 'rm -rf "$work"' EXIT; fi

failed=0
fail() { echo "FAIL  $*"; failed=$((failed + 1)); }
pass() { echo "pass  $*"; }
quiet() { "$@" >"$work/last.log" 2>&1 || { tail -30 "$work/last.log"; return 1; }; }

# build/host and build/dos brought up to date, configured with their presets
# when needed.
build_both_presets() {
    for preset in host dos; do
        [ -f "build/$preset/CMakeCache.txt" ] || quiet cmake --preset "$preset"
        quiet cmake --build --preset "$preset" -j2
    done
}

end_checks() {
    echo "$checks_name: $failed failed"
    [ $failed -eq 0 ]
}
