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
# Each program runs in two gtest shards, all shards over $(nproc) cores at
# once: valgrind runs a program on one core, and params_test alone takes
# minutes under it.
SHARDS=2
run_one() {
  t=$1 shard=$2
  start=$(date +%s)
  log="$BUILD/valgrind-$t-$shard.log"
  if GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$shard \
      valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
      --show-leak-kinds=definite --errors-for-leak-kinds=definite \
      --suppressions=tests/valgrind.supp --num-callers=30 \
      "$BUILD/tests/${t}_test" --gtest_brief=1 >"$log" 2>&1; then
    echo "valgrind ${t}_test shard $shard: clean ($(( $(date +%s) - start )) s)"
  else
    echo "valgrind ${t}_test shard $shard FAILED; log $log:"
    tail -n 80 "$log"
    return 1
  fi
}
export -f run_one
export BUILD SHARDS
for t in $PROGRAMS; do
  for ((i = 0; i < SHARDS; i++)); do echo "$t $i"; done
done | xargs -P "$(nproc)" -L 1 bash -c 'run_one "$0" "$1"'
