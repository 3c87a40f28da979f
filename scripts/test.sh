#!/usr/bin/env bash
# The whole test suite: the regular build under ctest, then the sanitizer builds
# and bounded fuzz runs. ZOR_TEST_QUICK=1 runs only the regular build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)

# Every editor test program starts its own Xvfb (tests/support/xvfb.cpp): a
# shared server would let one program's windows send Expose events and pointer
# moves into another's.
unset DISPLAY

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$JOBS")

# The LV2 tests again on the bundle as installed (a temporary prefix): what a
# host loads is what `cmake --install` puts in place, not the build's folder.
INST=$(mktemp -d)
trap 'rm -rf "$INST"' EXIT
cmake --install build --prefix "$INST" > /dev/null
ZOR_TEST_LV2_PATH="$INST/lib/lv2" build/tests/lv2_test --gtest_brief=1
bash tests/lv2_validate.sh "$INST/lib/lv2"

if [ "${ZOR_TEST_QUICK:-0}" = 1 ]; then exit 0; fi
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
echo "all test stages passed"
