#!/usr/bin/env bash
# Fresh machine to working plug-in: dependencies, release build, install into ~/.clap
# (CLAP) and ~/.lv2 (LV2), then the main job: every mode rendered with its impulse-response report and plot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF
cmake --build build-release -j"$(nproc)"
cmake --install build-release
echo "Installed: $(ls "$HOME"/.clap/zorava-reverb.clap) $(ls -d "$HOME"/.lv2/zorava-reverb.lv2)"
if [ -x build-release/tools/render/zorava-render ]; then
  bash scripts/demo.sh build-release out
fi
