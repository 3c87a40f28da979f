#!/bin/sh
# Installs Zorava Reverb from this folder: the CLAP plug-in into ~/.clap, the
# LV2 bundle into ~/.lv2 and zorava-render into ~/.local/bin. With --system:
# /usr/lib/clap, /usr/lib/lv2 and /usr/local/bin (run it as root).
# Every file it puts in place is listed in the installed-files list next to
# the plug-in, which uninstall.sh reads.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--system" ]; then
    clap=/usr/lib/clap lv2=/usr/lib/lv2 bin=/usr/local/bin
elif [ $# -eq 0 ]; then
    : "${HOME:?HOME is not set}"
    clap=$HOME/.clap lv2=$HOME/.lv2 bin=$HOME/.local/bin
else
    echo "usage: $0 [--system]" >&2
    exit 2
fi
list=$clap/zorava-reverb.files
mkdir -p "$clap" "$lv2" "$bin"
rm -rf "$lv2/zorava-reverb.lv2"
install -m 644 "$here/zorava-reverb.clap" "$clap/zorava-reverb.clap"
mkdir -p "$lv2/zorava-reverb.lv2"
for f in "$here"/zorava-reverb.lv2/*; do
    install -m 644 "$f" "$lv2/zorava-reverb.lv2/"
done
install -m 755 "$here/zorava-render" "$bin/zorava-render"
{
    echo "$clap/zorava-reverb.clap"
    echo "$lv2/zorava-reverb.lv2"
    echo "$bin/zorava-render"
} > "$list"
echo "Zorava Reverb $(cat "$here/VERSION") installed:"
sed 's/^/  /' "$list"
case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "($bin is not on your PATH: run zorava-render as $bin/zorava-render)" ;;
esac
