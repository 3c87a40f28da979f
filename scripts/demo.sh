#!/usr/bin/env bash
# Renders a generated test sample through every mode, with an impulse-response
# report and plot of each mode's default setting.
#   bash scripts/demo.sh <build-dir> <out-dir>
set -euo pipefail
BUILD=${1:-build-release}
OUT=${2:-out}
RENDER="$BUILD/tools/render/zorava-render"
PLUGIN="$BUILD/zorava-reverb.clap"
mkdir -p "$OUT"
"$RENDER" --generate "$OUT/sample.wav"
for mode in hall plate spring room modulated sparkle; do
  "$RENDER" "$OUT/sample.wav" "$OUT/$mode.wav" --plugin "$PLUGIN" --mode "$mode"
  "$RENDER" --plugin "$PLUGIN" --mode "$mode" --ir --plot "$OUT/$mode-ir.png" > "$OUT/$mode-ir.txt"
  grep "Mid-band RT60" "$OUT/$mode-ir.txt" | sed "s/^/  $mode: /"
done
echo "Renders, reports and plots in $OUT/"
