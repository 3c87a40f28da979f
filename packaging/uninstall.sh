#!/bin/sh
# Removes what install.sh put in place (for --system, the system folders),
# using the list it wrote; folders it made stay only if something else is in them.
set -eu
system=0
if [ "${1:-}" = "--system" ]; then
    system=1
    clap=/usr/lib/clap lv2=/usr/lib/lv2 bin=/usr/local/bin
elif [ $# -eq 0 ]; then
    : "${HOME:?HOME is not set}"
    clap=$HOME/.clap lv2=$HOME/.lv2 bin=$HOME/.local/bin
else
    echo "usage: $0 [--system]" >&2
    exit 2
fi
list=$clap/zorava-reverb.files
if [ ! -f "$list" ]; then
    echo "Zorava Reverb is not installed in $clap (no $list)" >&2
    exit 1
fi
while IFS= read -r path; do
    case "$path" in
        */zorava-reverb.clap | */zorava-reverb.lv2 | */zorava-render) rm -rf "$path" ;;
        *) echo "skipped $path: not one of Zorava Reverb's files" >&2 ;;
    esac
done < "$list"
rm -f "$list"
# Folders left empty go too (a user install's ~/.clap, ~/.lv2, ~/.local/bin);
# of the system folders only the plug-in ones, never /usr/local/bin.
if [ "$system" = 1 ]; then
    rmdir "$clap" "$lv2" 2>/dev/null || true
else
    rmdir "$clap" "$lv2" "$bin" 2>/dev/null || true
    rmdir "$(dirname "$bin")" 2>/dev/null || true
fi
echo "Zorava Reverb removed from $clap, $lv2 and $bin"
