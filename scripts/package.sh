#!/usr/bin/env bash
# Builds the release packages into dist/:
#   zorava-reverb_<version>_amd64.deb              for apt (Debian, Ubuntu)
#   zorava-reverb-<version>-linux-x86_64.tar.gz    with install.sh and uninstall.sh
# and a SHA-256 checksum file beside each.
#
#   bash scripts/package.sh [BUILD]
#
# Without BUILD it makes a Release build in build-package; with it, it packages
# that build folder as it is (CI hands it the build its tests just ran). Either
# way the package's own quick tests run first: the version everywhere, the
# descriptor and the bundle's Turtle. The manual's pictures are made from the
# build (scripts/make-pictures.sh). The Debian package must pass lintian
# without errors.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${1:-build-package}
DIST=$SRC/dist
TARGETS=(zorava-reverb zorava-reverb-lv2 zorava-reverb-ui zorava-render editor-shot version_test entry_test)

if [ $# -eq 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOR_BENCH=OFF > /dev/null
fi
[ -f "$BUILD/CMakeCache.txt" ] || { echo "package.sh: $BUILD is not a configured build folder" >&2; exit 2; }
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "package.sh: no project version in $BUILD" >&2; exit 2; }

# Quick tests of what goes into the packages.
"$BUILD/tests/version_test" --gtest_brief=1
"$BUILD/tests/entry_test" --gtest_brief=1
bash tests/lv2_validate.sh "$BUILD/lv2" > /dev/null

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
# The manual's pictures, from this build.
bash scripts/make-pictures.sh "$BUILD" "$STAGE/pictures"
mkdir -p "$DIST"
DEB=$DIST/zorava-reverb_${VERSION}_amd64.deb
TGZ=$DIST/zorava-reverb-${VERSION}-linux-x86_64.tar.gz
rm -f "$DEB" "$DEB.sha256" "$TGZ" "$TGZ.sha256"

# Shared objects without their symbol tables and debug sections, as Debian ships them.
strip_into() {  # strip_into FILE DEST MODE
    install -m "$3" "$1" "$2"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}

# ---- the Debian package -------------------------------------------------------
ROOT=$STAGE/deb
DOC=$ROOT/usr/share/doc/zorava-reverb
install -d "$ROOT/usr/lib/clap" "$ROOT/usr/lib/lv2/zorava-reverb.lv2" "$ROOT/usr/bin" \
    "$ROOT/usr/share/man/man1" "$DOC/pictures" "$ROOT/DEBIAN"
strip_into "$BUILD/zorava-reverb.clap" "$ROOT/usr/lib/clap/zorava-reverb.clap" 644
for f in "$BUILD"/lv2/zorava-reverb.lv2/*; do
    case "$f" in
        *.so) strip_into "$f" "$ROOT/usr/lib/lv2/zorava-reverb.lv2/$(basename "$f")" 644 ;;
        *) install -m 644 "$f" "$ROOT/usr/lib/lv2/zorava-reverb.lv2/" ;;
    esac
done
strip_into "$BUILD/tools/render/zorava-render" "$ROOT/usr/bin/zorava-render" 755
gzip -9n < docs/zorava-render.1 > "$ROOT/usr/share/man/man1/zorava-render.1.gz"
install -m 644 docs/manual.md "$DOC/manual.md"
install -m 644 "$STAGE"/pictures/*.png "$DOC/pictures/"
install -m 644 packaging/copyright "$DOC/copyright"
gzip -9n < CHANGELOG.md > "$DOC/NEWS.gz"
# A native package's changelog in Debian's form: the release and where its notes are.
DATE=$(git log -1 --format=%cD 2>/dev/null || date -R)
cat > "$STAGE/changelog" <<EOF
zorava-reverb ($VERSION) stable; urgency=medium

  * Release $VERSION. What changed is in /usr/share/doc/zorava-reverb/NEWS.gz.

 -- Lumetra <plugins@lumetra.com>  $DATE
EOF
gzip -9n < "$STAGE/changelog" > "$DOC/changelog.gz"
chmod 644 "$DOC"/*.gz "$ROOT/usr/share/man/man1/zorava-render.1.gz"

# Depends from the shared libraries the binaries link, as dpkg-shlibdeps finds
# them; it wants a debian/control to read, so it runs in a scratch source tree.
mkdir -p "$STAGE/src/debian"
printf 'Source: zorava-reverb\n\nPackage: zorava-reverb\nArchitecture: amd64\n' > "$STAGE/src/debian/control"
DEPENDS=$(cd "$STAGE/src" && dpkg-shlibdeps -O \
    "$ROOT/usr/lib/clap/zorava-reverb.clap" "$ROOT"/usr/lib/lv2/zorava-reverb.lv2/*.so "$ROOT/usr/bin/zorava-render" |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$DEPENDS" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
SIZE=$(du -sk --exclude=DEBIAN "$ROOT" | cut -f1)
sed -e "s/@VERSION@/$VERSION/" -e "s/@SIZE@/$SIZE/" -e "s/@DEPENDS@/$DEPENDS/" packaging/control.in > "$ROOT/DEBIAN/control"
(cd "$ROOT" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 644 "$ROOT/DEBIAN/control" "$ROOT/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$ROOT" "$DEB" > /dev/null
# Errors fail the package; warnings are shown.
lintian --fail-on error "$DEB" 2> >(grep -v "running with root privileges" >&2) || {
    echo "package.sh: lintian found errors in $DEB" >&2
    exit 1
}

# ---- the tarball --------------------------------------------------------------
NAME=zorava-reverb-$VERSION-linux-x86_64
TREE=$STAGE/$NAME
install -d "$TREE/zorava-reverb.lv2" "$TREE/doc/pictures"
cp -p "$ROOT/usr/lib/clap/zorava-reverb.clap" "$TREE/"
cp -p "$ROOT"/usr/lib/lv2/zorava-reverb.lv2/* "$TREE/zorava-reverb.lv2/"
cp -p "$ROOT/usr/bin/zorava-render" "$TREE/"
install -m 755 packaging/install.sh packaging/uninstall.sh "$TREE/"
install -m 644 docs/manual.md docs/zorava-render.1 CHANGELOG.md "$TREE/doc/"
install -m 644 "$STAGE"/pictures/*.png "$TREE/doc/pictures/"
echo "$VERSION" > "$TREE/VERSION"
tar -C "$STAGE" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$(git log -1 --format=%ct 2>/dev/null || date +%s)" -czf "$TGZ" "$NAME"

(cd "$DIST" && sha256sum "$(basename "$DEB")" > "$(basename "$DEB").sha256" &&
    sha256sum "$(basename "$TGZ")" > "$(basename "$TGZ").sha256")
echo "package.sh: Zorava Reverb $VERSION"
(cd "$DIST" && ls -l "$(basename "$DEB")" "$(basename "$TGZ")" && cat ./*.sha256)
