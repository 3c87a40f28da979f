#!/usr/bin/env bash
# Every mode of the reverb timed against the reverb a user would pick instead,
# side by side in one run: shuffled interleaved rounds, block 256, 60 s of
# stereo 48 kHz pink noise, default settings; each pair's CPU-time ratio taken
# per round, then its median and spread. Instructions per frame from callgrind
# on a shorter input. A benchmark run by hand, never by ctest.
#
#   bash bench/peers.sh [build-dir] [rounds] [--no-callgrind]
#
# Installs nothing. The peers come from Debian packages when present:
#   dragonfly-reverb-lv2  Dragonfly Hall, Room and Plate
#   guitarix-lv2          zita-rev1 as LV2 (Debian's zita-rev1 package is a JACK
#                         program only) and Shimmizita, a zita-rev1 with shimmer
# Missing peers are named, and their rows left out.
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${2:-32}
CALLGRIND=1
[[ " $* " == *" --no-callgrind "* ]] && CALLGRIND=0
HOST="$BUILD/bench/peer_host"
[[ -x "$HOST" ]] || { echo "no $HOST: cmake --build $BUILD --target peer_host (needs liblilv-dev)" >&2; exit 2; }
[[ -f "$BUILD/lv2/zorava-reverb.lv2/manifest.ttl" ]] || { echo "no LV2 bundle in $BUILD/lv2" >&2; exit 2; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

OURS=https://lumetra.com/plugins/zorava-reverb
ZITA='http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo'
SHIM='http://guitarix.sourceforge.net/plugins/gx_shimmizita_#_shimmizita_'
# name|URI|package
peers=(
  "zita-rev1|$ZITA|guitarix-lv2"
  "shimmizita|$SHIM|guitarix-lv2"
  "dragonfly-hall|https://github.com/michaelwillis/dragonfly-reverb|dragonfly-reverb-lv2"
  "dragonfly-room|urn:dragonfly:room|dragonfly-reverb-lv2"
  "dragonfly-plate|urn:dragonfly:plate|dragonfly-reverb-lv2"
)
# mode|mode number|natural peer (Spring has none in Debian: the nearest small
# reverb stands in)
modes=(
  "Hall|0|zita-rev1" "Modulated|4|zita-rev1" "Room|3|dragonfly-room"
  "Sparkle|5|shimmizita" "Plate|1|dragonfly-plate" "Spring|2|dragonfly-plate"
)

installed=$(lv2ls 2>/dev/null || true)
[[ -n "$installed" ]] || { echo "lv2ls (lilv-utils) missing or finds nothing" >&2; exit 2; }
# The host sees our bundle from the build and the peers' bundles, nothing
# else: an installed copy of ours (same URI, maybe a newer version) would
# otherwise stand in for the build.
mkdir "$TMP/lv2"
ln -s "$(cd "$BUILD/lv2/zorava-reverb.lv2" && pwd)" "$TMP/lv2/zorava-reverb.lv2"
entries=() have=()
for m in "${modes[@]}"; do
  IFS='|' read -r name num _ <<<"$m"
  entries+=("$name|$OURS|mode=$num")
done
for p in "${peers[@]}"; do
  IFS='|' read -r name uri pkg <<<"$p"
  if grep -qxF "$uri" <<<"$installed"; then
    bundle=$(lv2info "$uri" | sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' | head -1)
    bundle=${bundle%/}
    [[ -e "$TMP/lv2/${bundle##*/}" ]] || ln -s "$bundle" "$TMP/lv2/${bundle##*/}"
    entries+=("$name|$uri")
    have+=("$name")
  else
    echo "missing peer: $name (Debian package $pkg)" >&2
  fi
done
pairs=()
for m in "${modes[@]}"; do
  IFS='|' read -r name _ peer <<<"$m"
  [[ " ${have[*]} " == *" $peer "* ]] && pairs+=(--pair "$name=$name,$peer")
done
[[ " ${have[*]} " == *" dragonfly-hall "* ]] && pairs+=(--pair "Hall=Hall,dragonfly-hall")

# Instructions per frame: callgrind counts the block loop alone, 5 s of input.
instr=()
export LV2_PATH="$TMP/lv2"
if [[ $CALLGRIND = 1 ]] && command -v valgrind >/dev/null; then
  for e in "${entries[@]}"; do
    name=${e%%|*}
    valgrind --tool=callgrind --callgrind-out-file="$TMP/cg.out" --collect-atstart=no \
      --toggle-collect=zor_peer_blocks "$HOST" --callgrind --seconds 5 "$e" >/dev/null 2>&1
    ir=$(grep -E '^(summary|totals):' "$TMP/cg.out" | head -1 | awk '{print $2}')
    instr+=(--instr "$name=$(awk -v ir="$ir" -v f=$((5 * 48000 / 256 * 256)) 'BEGIN { print ir / f }')")
    echo "callgrind $name done" >&2
  done
elif [[ $CALLGRIND = 1 ]]; then
  echo "valgrind missing: no instruction counts" >&2
fi

echo "# $(date -u +%FT%TZ)  $(nproc) cores  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')  load $(cut -d' ' -f1-3 /proc/loadavg)"
"$HOST" --rounds "$ROUNDS" --seconds 60 --block 256 "${pairs[@]}" "${instr[@]}" "${entries[@]}"
