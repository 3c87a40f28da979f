#!/usr/bin/env bash
# The manual's pictures, made from the plug-in itself:
#   editor-<mode>.png    the editor in each mode, as a host shows it (on a private Xvfb),
#                        at its default size on a screen of scale 1 (1000 x 450)
#   editor-hall-scale2.png  the same on a screen of scale 2, as a host on a
#                        high-density screen asks for it with gui.set_scale (2000 x 900);
#                        with --editor every mode's
#   ir-<mode>.png        each mode's impulse response, from zorava-render --ir --plot
#   spectrum-<mode>.png  the renderer's test sample through each mode, as a spectrogram (sox)
#   spectrum-dry.png     the test sample itself
#
#   bash scripts/make-pictures.sh [--editor] [BUILD [OUT]]     (defaults: build, docs/pictures)
#
# --editor makes the editor's pictures only (docs/editor holds a set of them).
#
# BUILD must hold the plug-in, zorava-render and editor-shot (package.sh builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
EDITOR_ONLY=0
if [ "${1:-}" = --editor ]; then EDITOR_ONLY=1; shift; fi
BUILD=${1:-build}
OUT=${2:-docs/pictures}
CLAP=$PWD/$BUILD/zorava-reverb.clap
[ -f "$CLAP" ] || CLAP=$BUILD/zorava-reverb.clap
RENDER=$BUILD/tools/render/zorava-render
SHOT=$BUILD/tools/editor-shot/editor-shot
MODES=(hall plate spring room modulated sparkle)
mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Every editor picture on one server of its own, started once.
# The package's manual shows scale 2 in Hall only; --editor makes every mode at both.
xvfb-run -a -s "-screen 0 2600x1000x24" bash -c '
    shot=$1 clap=$2 out=$3 all=$4
    for i in 0 1 2 3 4 5; do
        name=$(echo hall plate spring room modulated sparkle | cut -d" " -f$((i + 1)))
        "$shot" "$out/editor-$name.png" --plugin "$clap" --set 0=$i > /dev/null
        if [ "$all" = 1 ] || [ $i = 0 ]; then
            "$shot" "$out/editor-$name-scale2.png" --plugin "$clap" --set 0=$i --scale 2 > /dev/null
        fi
    done' _ "$SHOT" "$CLAP" "$OUT" "$EDITOR_ONLY"
if [ "$EDITOR_ONLY" = 1 ]; then
    echo "make-pictures.sh: $(ls "$OUT"/editor-*.png | wc -l) editor pictures in $OUT"
    exit 0
fi

"$RENDER" --generate "$TMP/sample.wav" > /dev/null
spectrogram() {  # spectrogram IN.wav OUT.png TITLE
    sox -V1 "$1" -n remix 1,2 rate 24k spectrogram -x 900 -y 257 -z 90 -t "$3" -c "" -o "$2"
}
spectrogram "$TMP/sample.wav" "$OUT/spectrum-dry.png" "Test sample, dry"
for m in "${MODES[@]}"; do
    "$RENDER" --plugin "$CLAP" --ir --plot "$OUT/ir-$m.png" --mode "$m" > /dev/null
    "$RENDER" --plugin "$CLAP" "$TMP/sample.wav" "$TMP/$m.wav" --mode "$m" --mix 6 > /dev/null
    spectrogram "$TMP/$m.wav" "$OUT/spectrum-$m.png" "Test sample through ${m^}, Mix 6, other knobs at 5"
done
echo "make-pictures.sh: $(ls "$OUT"/*.png | wc -l) pictures in $OUT"
