#!/usr/bin/env bash
# Valgrind memcheck over the shell test programs of the regular build: invalid
# reads and writes, uninitialised values, bad frees and definite leaks fail the
# stage. Suppressions for other libraries' own leaks are in tests/valgrind.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ZOR_BUILD_DIR:-build}
PROGRAMS="entry params ports state events process"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed" >&2
  exit 1
fi
cmake --build "$BUILD" -j"$(nproc)" --target $(printf '%s_test ' $PROGRAMS)
for t in $PROGRAMS; do
  start=$(date +%s)
  log="$BUILD/valgrind-$t.log"
  if valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
      --show-leak-kinds=definite --errors-for-leak-kinds=definite \
      --suppressions=tests/valgrind.supp --num-callers=30 \
      "$BUILD/tests/${t}_test" --gtest_brief=1 >"$log" 2>&1; then
    echo "valgrind ${t}_test: clean ($(( $(date +%s) - start )) s)"
  else
    echo "valgrind ${t}_test FAILED; log $log:"
    tail -n 80 "$log"
    exit 1
  fi
done
