#!/bin/sh
# run_case.sh CASE COMMAND...: runs one terminal case, then weighs its result against
# expected_failures.txt (see there). Exit 77: the case could not run here (CTest SKIP).
case_name=$1
shift
list="$(dirname "$0")/expected_failures.txt"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
code=$?
cat "$output"
[ "$code" = 77 ] && exit 77
line=$(grep -F "$case_name |" "$list" | grep -v '^#' | grep "^$case_name |" | head -n 1)
if [ -n "$line" ]; then
    shows=$(printf '%s\n' "$line" | awk -F ' [|] ' '{print $2}')
    fault=$(printf '%s\n' "$line" | awk -F ' [|] ' '{print $3}')
    if [ "$code" = 0 ]; then
        echo "XPASS $case_name now passes: take its line off tests/terminals/expected_failures.txt"
        exit 1
    fi
    if grep -qF -- "$shows" "$output"; then
        echo "XFAIL $case_name: an expected failure ($fault)"
        exit 0
    fi
    echo "FAIL $case_name failed otherwise than expected (expected output showing: $shows)"
    exit 1
fi
exit "$code"
