#!/bin/sh
# run_case.sh CASE COMMAND...: runs one terminal case, then weighs its result against
# expected_failures.txt (see there). Exit 77: the case could not run here (CTest SKIP).
case_name=$1
shift
list="$(dirname "$0")/expected_failures.txt"
"$@"
code=$?
[ "$code" = 77 ] && exit 77
if grep -q "^$case_name[[:space:]]" "$list" 2>/dev/null; then
    if [ "$code" = 0 ]; then
        echo "XPASS $case_name now passes: take its line off tests/terminals/expected_failures.txt"
        exit 1
    fi
    echo "XFAIL $case_name: an expected failure ($(grep "^$case_name[[:space:]]" "$list" |
        sed 's/^[^[:space:]]*[[:space:]]*//'))"
    exit 0
fi
exit "$code"
