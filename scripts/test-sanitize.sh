#!/usr/bin/env bash
# The suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# threaded shell tests under ThreadSanitizer. Leak reports from other libraries
# are suppressed in tests/lsan.supp, each entry with its reason; nothing of
# ours is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
ASAN_DIR=${ZOR_ASAN_BUILD_DIR:-build-asan}
TSAN_DIR=${ZOR_TSAN_BUILD_DIR:-build-tsan}
# Left out under ASan: the long acoustic renders, which measure sound rather than
# exercise new code paths, and would take most of the CI budget at ASan speed.
ASAN_EXCLUDE=${ZOR_ASAN_EXCLUDE:-'^(reverb_acoustics_test|reverb_decay_test|tonecurve_engine_test)\.'}
# Full stacks for allocations: cairo and fontconfig are built without frame
# pointers, and the suppressions name the cairo calls that filled its caches.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

t0=$(date +%s)
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_SANITIZE=address,undefined -DZOR_BENCH=OFF >/dev/null
cmake --build "$ASAN_DIR" -j"$JOBS"
t1=$(date +%s)
(cd "$ASAN_DIR" && ctest --output-on-failure -j"$JOBS" -E "$ASAN_EXCLUDE")
t2=$(date +%s)

cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_SANITIZE=thread -DZOR_BENCH=OFF -DZOR_TOOLS=OFF >/dev/null
cmake --build "$TSAN_DIR" -j"$JOBS" --target threads_test events_test process_test
t3=$(date +%s)
(cd "$TSAN_DIR" && ctest --output-on-failure -R '^(threads_test|events_test|process_test)\.')
t4=$(date +%s)
echo "sanitizer stage: ASan build $((t1 - t0)) s, ASan tests $((t2 - t1)) s, TSan build $((t3 - t2)) s, TSan tests $((t4 - t3)) s"
