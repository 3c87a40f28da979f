#!/usr/bin/env bash
# The suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# threaded shell tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_SANITIZE=address,undefined -DZOR_BENCH=OFF -DZOR_TOOLS=OFF
cmake --build build-asan -j"$JOBS"
(cd build-asan && ctest --output-on-failure -j"$JOBS")

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOR_SANITIZE=thread -DZOR_BENCH=OFF -DZOR_TOOLS=OFF
cmake --build build-tsan -j"$JOBS" --target threads_test events_test process_test
(cd build-tsan && ctest --output-on-failure -R '^(threads_test|events_test|process_test)\.')
