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

# Spectrograms of rendered files (sox draws them). Sparkle pushed by a 3 kHz
# sine at -6 dBFS (Output 1 keeps the file under full scale, which sox's
# reading would clip), and a change from Hall to Sparkle under pink noise.
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
sox -n -r 48000 -c 2 -b 32 -e floating-point "$T/sine.wav" synth 4 sine 3000 vol 0.5
"$R" "$T/sine.wav" "$T/sparkle.wav" --mode sparkle --mix 10 --thing1 10 --hi 10 --decay 9 --output 1 --tail-max 1 >/dev/null
sox -V1 "$T/sparkle.wav" -n remix 1-2 trim 1 3 spectrogram -x 900 -y 513 -z 100 \
  -t "Sparkle, Level 10, Hi 10, Decay 9, Output 1: 3 kHz sine at -6 dBFS" -o "$HERE/sparkle-pushed-sine.png"
sox -n -r 48000 -c 2 -b 32 -e floating-point "$T/pink.wav" synth 4 pinknoise vol 0.1
"$R" "$T/pink.wav" "$T/change.wav" --mode hall --mix 10 --at 2 --mode sparkle --tail-max 2 >/dev/null
sox -V1 "$T/change.wav" -n remix 1-2 trim 1 3.5 spectrogram -x 900 -y 400 -z 90 \
  -t "Hall to Sparkle at 2 s (1 s here) under pink noise, Mix 10" -o "$HERE/mode-change-hall-sparkle.png"
