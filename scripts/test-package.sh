#!/usr/bin/env bash
# The release files as a user gets them, from the build the regular suite tested:
# package.sh writes both files (lintian has no errors, or it fails); the .deb
# unpacked into a scratch root puts every file where hosts look, lilv finds the
# bundle there and the plug-in's tests load the installed .clap and bundle; the
# tarball's install.sh fills a scratch HOME and uninstall.sh leaves it empty.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
bash scripts/package.sh "$BUILD"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
DEB=dist/zorava-reverb_${VERSION}_amd64.deb
TGZ=dist/zorava-reverb-${VERSION}-linux-x86_64.tar.gz
(cd dist && sha256sum --quiet -c "$(basename "$DEB").sha256" "$(basename "$TGZ").sha256")

fail() {
    echo "test-package.sh: $*" >&2
    exit 1
}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

# ---- the Debian package, unpacked as dpkg would install it ----------------------
ROOT=$SCRATCH/root
dpkg -x "$DEB" "$ROOT"
for f in usr/lib/clap/zorava-reverb.clap usr/lib/lv2/zorava-reverb.lv2/manifest.ttl \
    usr/lib/lv2/zorava-reverb.lv2/zorava-reverb.so usr/lib/lv2/zorava-reverb.lv2/zorava-reverb-ui.so \
    usr/bin/zorava-render usr/share/man/man1/zorava-render.1.gz \
    usr/share/doc/zorava-reverb/manual.md usr/share/doc/zorava-reverb/copyright; do
    [ -f "$ROOT/$f" ] || fail "$f is not in the package"
done
# Every picture the manual shows is beside it.
for p in $(grep -o 'pictures/[a-z-]*\.png' docs/manual.md | sort -u); do
    [ -s "$ROOT/usr/share/doc/zorava-reverb/$p" ] || fail "the manual shows $p, which the package lacks"
done
ZOR_TEST_LV2_PATH=$ROOT/usr/lib/lv2 "$BUILD/tests/lv2_test" --gtest_brief=1
bash tests/lv2_validate.sh "$ROOT/usr/lib/lv2"
for t in entry_test version_test state_test ports_test; do
    ZOR_TEST_CLAP_PATH=$ROOT/usr/lib/clap/zorava-reverb.clap ZOR_TEST_LV2_PATH=$ROOT/usr/lib/lv2 \
        "$BUILD/tests/$t" --gtest_brief=1
done
# The installed renderer finds the installed plug-in beside it.
out=$("$ROOT/usr/bin/zorava-render" --version)
grep -qx "zorava-render $VERSION" <<< "$out" || fail "zorava-render --version said: $out"
grep -q " $VERSION ($ROOT/usr/bin/../lib/clap/zorava-reverb.clap)" <<< "$out" ||
    fail "the installed zorava-render loads another plug-in: $out"

# ---- the tarball, installed into a scratch HOME and removed again ---------------
mkdir -p "$SCRATCH/tar" "$SCRATCH/home"
tar -C "$SCRATCH/tar" -xzf "$TGZ"
TREE=$SCRATCH/tar/zorava-reverb-$VERSION-linux-x86_64
HOME=$SCRATCH/home sh "$TREE/install.sh" > /dev/null
H=$SCRATCH/home
for f in .clap/zorava-reverb.clap .lv2/zorava-reverb.lv2/manifest.ttl .lv2/zorava-reverb.lv2/zorava-reverb-ui.so \
    .local/bin/zorava-render; do
    [ -f "$H/$f" ] || fail "install.sh did not put $f in place"
done
ZOR_TEST_CLAP_PATH=$H/.clap/zorava-reverb.clap ZOR_TEST_LV2_PATH=$H/.lv2 "$BUILD/tests/version_test" --gtest_brief=1
HOME=$H sh "$TREE/uninstall.sh" > /dev/null
left=$(find "$H" -mindepth 1)
[ -z "$left" ] || fail "uninstall.sh left behind: $left"
echo "package stage passed: $(basename "$DEB") and $(basename "$TGZ")"
