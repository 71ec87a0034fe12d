#!/bin/sh
# CTest's entry of one GoogleTest test: usage test_case.sh RESULTS PROGRAM ARGUMENT...
#
# When the program's run of all its tests (scripts/test_program.py, one per folder RESULTS/PART),
# started by the same CTest run, left this test's result, prints what the test printed there and
# ends as the test did; the result is used once. Otherwise, and for any other use of the program
# (listing its tests, a filter of several tests), runs the program itself.
results=$1
shift
if [ $# -eq 3 ] && [ "$3" = --gtest_also_run_disabled_tests ]; then
    case $2 in
    --gtest_filter=*)
        # The CTest run: its process ID and start time (the 22nd field of its stat line; the
        # program name in the second field holds no space for CTest).
        run=
        if read -r stat < "/proc/$PPID/stat" 2>/dev/null; then
            set -f
            # shellcheck disable=SC2086
            set -- $stat "$@"
            set +f
            run="$1 ${22}"
            shift $(($# - 3))
        fi
        name=${2#--gtest_filter=}
        # One folder per part of the program's tests (one part unless the program is split).
        for part in "$results"/*/; do
            [ -n "$run" ] && read -r made < "${part}run" 2>/dev/null && [ "$made" = "$run" ] || continue
            for kind in pass skip fail; do
                file=${part}cases/$name.$kind
                if [ -f "$file" ]; then
                    cat "$file"
                    rm -f "$file"
                    [ "$kind" = fail ] && exit 1
                    exit 0
                fi
            done
        done
        ;;
    esac
fi
exec "$@"
