#!/usr/bin/env bash
# The pictures of docs/sound.md, drawn by the offline renderer from the built
# plug-in: impulse responses' decay curves and energy maps.
#   bash docs/sound/pictures.sh [build-dir]
set -euo pipefail
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
R="$BUILD/tools/render/zorava-render"
"$R" --ir --plot "$HERE/spring-ir.png" --mode spring --mix 10
"$R" --ir --plot "$HERE/sparkle-pushed-ir.png" --mode sparkle --mix 10 --thing1 10 --hi 10 --decay 9
"$R" --ir --plot "$HERE/room-ir.png" --mode room --mix 10
