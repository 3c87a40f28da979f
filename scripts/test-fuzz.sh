#!/usr/bin/env bash
# Bounded libFuzzer runs against the built plug-in: the state loader, host event
# lists, processing with hostile buffers and the parameter texts. Each target
# runs ZOR_FUZZ_SECONDS seconds (default 60) from its seed corpus in
# tests/fuzz/corpus/<target>/, copied to a scratch folder so the run leaves the
# tree as it was. A crash or failed invariant stops the stage; the input that
# caused it is kept in <build>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
SECS=${ZOR_FUZZ_SECONDS:-60}
# A fixed seed, so that a run can be repeated.
SEED=${ZOR_FUZZ_SEED:-20261216}
echo "fuzz seed $SEED"
BUILD=${ZOR_FUZZ_BUILD_DIR:-build-fuzz}
TARGETS="state events process params"
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZOR_FUZZ=ON -DZOR_SANITIZE=fuzzer-no-link,address,undefined \
  -DZOR_TESTS=OFF -DZOR_BENCH=OFF -DZOR_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target $(printf 'fuzz_%s ' $TARGETS)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$BUILD/fuzz-artifacts"
# Targets run side by side, one per core: each fuzzer is single-threaded.
fuzz_one() {
  t=$1
  cp -r "tests/fuzz/corpus/$t" "$work/$t"
  log="$BUILD/fuzz-artifacts/$t.log"
  if "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECS" -seed="$SEED" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$BUILD/fuzz-artifacts/$t-" "$work/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 || true)
    echo "fuzz_$t: ${runs:-?} executions in ${SECS} s, ${cov:-cov: ?}, no findings"
  else
    echo "fuzz_$t FAILED; log $log:"
    tail -n 60 "$log"
    return 1
  fi
}
export -f fuzz_one
export BUILD SECS SEED work
printf '%s\n' $TARGETS | xargs -P "$JOBS" -I{} bash -c 'fuzz_one {}'
