#!/usr/bin/env bash
# Instructions per stereo frame for each mode, engine alone and through the
# .clap, counted by callgrind: repeatable where wall-clock timings are not.
#   bash bench/callgrind.sh [build-dir] [blocks]
set -euo pipefail
BUILD=${1:-build-release}
BLOCKS=${2:-200}
FRAMES=$((BLOCKS * 512))
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
modes=(Hall Plate Spring Room Modulated Sparkle)

count() {  # program, extra args...
  local out="$TMP/cg.out" frames=$FRAMES
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=zor_bench_blocks \
    "$@" --blocks "$BLOCKS" >/dev/null 2>&1
  [[ " $* " =~ " --block "([0-9]+) ]] && frames=$((BLOCKS * BASH_REMATCH[1]))
  local ir
  ir=$(grep -E '^(summary|totals):' "$out" | head -1 | awk '{print $2}')
  awk -v ir="$ir" -v f="$frames" 'BEGIN { printf "%10.0f", ir / f }'
}

printf "%-10s %12s %12s %12s %12s %12s\n" mode engine sse2 held plugin asleep
for m in 0 1 2 3 4 5; do
  printf "%-10s %12s %12s %12s %12s %12s\n" "${modes[$m]}" \
    "$(count "$BUILD/bench/engine_bench" --mode $m)" \
    "$(count "$BUILD/bench/engine_bench" --mode $m --sse2)" \
    "$(count "$BUILD/bench/engine_bench" --mode $m --hold)" \
    "$(count "$BUILD/bench/plugin_bench" --mode $m)" \
    "$(count "$BUILD/bench/plugin_bench" --mode $m --silent)"
done
echo "(instructions per stereo frame, 48 kHz, 512-frame blocks; sse2: the engine on its baseline kernels; held: the engine with Hold on; asleep: silent input after 2 s, through the .clap)"

# The same count through the .clap at other host block sizes (as many blocks
# of each size as there are 512-frame blocks above, so short blocks cover less).
printf "\n%-10s %8s %8s %8s %8s\n" mode 32 64 256 1024
for m in 0 1 2 3 4 5; do
  printf "%-10s" "${modes[$m]}"
  for b in 32 64 256 1024; do
    printf " %8s" "$(count "$BUILD/bench/plugin_bench" --mode $m --block $b | tr -d ' ')"
  done
  printf "\n"
done
echo "(instructions per stereo frame through the .clap by host block size)"
