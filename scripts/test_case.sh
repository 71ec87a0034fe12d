#!/bin/sh
# CTest's entry of one GoogleTest test: usage test_case.sh RESULTS PROGRAM ARGUMENT...
#
# When the program's run of all its tests (scripts/test_program.py) left this test's result in
# RESULTS and it is newer than the program, prints what the test printed there and ends as the
# test did; the result is used once. Otherwise, and for any other use of the program (listing
# its tests, a filter of several tests), runs the program itself.
results=$1
shift
program=$1
if [ $# -eq 3 ] && [ "$3" = --gtest_also_run_disabled_tests ]; then
    case $2 in
    --gtest_filter=*)
        name=${2#--gtest_filter=}
        for kind in pass skip fail; do
            file=$results/cases/$name.$kind
            if [ -f "$file" ] && [ "$file" -nt "$program" ]; then
                cat "$file"
                rm -f "$file"
                [ "$kind" = fail ] && exit 1
                exit 0
            fi
        done
        ;;
    esac
fi
exec "$@"
