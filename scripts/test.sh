#!/usr/bin/env bash
# The whole test suite: the regular build under ctest, then the sanitizer builds
# and bounded fuzz runs. ZOR_TEST_QUICK=1 runs only the regular build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)

# Editor tests need an X server; start one unless the caller has one.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 120); do [ -e /tmp/.X11-unix/X$n ] || { DNUM=$n; break; }; done
  # -noreset: without it the server restarts whenever its last client leaves,
  # and a test connecting at that moment finds no server.
  Xvfb ":$DNUM" -screen 0 2600x1400x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  export DISPLAY=":$DNUM"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$JOBS")

if [ "${ZOR_TEST_QUICK:-0}" = 1 ]; then exit 0; fi
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
echo "all test stages passed"
