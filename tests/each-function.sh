#!/usr/bin/env bash
# Runs every function of a Qt Test program by itself, one process each, so
# that no function leans on what an earlier one left behind:
#   tests/each-function.sh build/tests/app/app_tests
set -uo pipefail
program=$1
failed=0
mapfile -t functions < <("$program" -functions | sed -n 's/()$//p')
[[ ${#functions[@]} -gt 0 ]] || { echo "each-function: $program lists no functions"; exit 1; }
for f in "${functions[@]}"; do
  if ! "$program" "$f" -silent >/tmp/each-function.$$ 2>&1; then
    echo "each-function: $f failed alone:"
    grep -E "FAIL|Loc:|Actual|Expected" /tmp/each-function.$$ | head -8
    failed=1
  fi
done
rm -f /tmp/each-function.$$
exit $failed
