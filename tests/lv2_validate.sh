#!/usr/bin/env bash
# The built LV2 bundle as a host's tools see it: lv2info finds the plug-in with
# its class, ports and presets; sord_validate finds no error in its Turtle
# against the LV2 vocabularies Debian installs in /usr/lib/lv2; the binary
# exports nothing but lv2_descriptor.
#   bash tests/lv2_validate.sh <dir holding zorava-reverb.lv2>
set -euo pipefail
DIR=$(cd "$1" && pwd)
BUNDLE=$DIR/zorava-reverb.lv2
URI=https://lumetra.com/plugins/zorava-reverb
fail() { echo "FAIL: $*" >&2; exit 1; }

# The system's vocabularies come after the bundle so that lv2info knows the
# classes; the vocabularies alone, so that a copy of the plug-in installed in
# /usr/lib/lv2 (of another version, which lv2info would prefer) is not the one
# looked at.
VOCAB=$(mktemp -d)
trap 'rm -rf "$VOCAB"' EXIT
for vocab in schemas core state ui units presets port-props urid atom options instance-access data-access; do
  [ -d "/usr/lib/lv2/$vocab.lv2" ] && ln -s "/usr/lib/lv2/$vocab.lv2" "$VOCAB/"
done
info=$(LV2_PATH="$DIR:$VOCAB" lv2info "$URI") || fail "lv2info does not find $URI"
grep -q "Class: *Reverb" <<<"$info" || fail "class is not Reverb"
grep -q "Has latency: *yes, reported by port 13" <<<"$info" || fail "latency port"
[ "$(grep -c "^	Port [0-9]*:" <<<"$info")" -eq 17 ] || fail "not 17 ports"
[ "$(sed -n '/Presets:/,/^$/p' <<<"$info" | grep -c "^	  *[A-Z]")" -eq "$(ls "$(dirname "$0")"/../presets/*.txt | wc -l)" ] ||
  fail "not one LV2 preset per factory preset file"

schemas=()
for vocab in schemas core state ui units presets port-props urid atom options instance-access data-access; do
  [ -d "/usr/lib/lv2/$vocab.lv2" ] && schemas+=("/usr/lib/lv2/$vocab.lv2"/*.ttl)
done
if [ ${#schemas[@]} -gt 0 ]; then
  out=$(sord_validate "${schemas[@]}" "$BUNDLE"/*.ttl 2>&1) || fail "sord_validate: $out"
  grep -q "Found 0 errors" <<<"$out" || fail "sord_validate: $out"
else
  echo "LV2 vocabularies not installed: sord_validate skipped"
fi

exports=$(nm -D --defined-only "$BUNDLE/zorava-reverb.so" | awk '{print $3}')
[ "$exports" = "lv2_descriptor" ] || fail "exports: $exports"
echo "bundle valid"
