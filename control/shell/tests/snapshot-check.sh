#!/usr/bin/env bash
# Zelmar Control as a process on one emulated system: --snapshot writes its windows as PNG files;
# each must be a PNG image, and the primary window at least its minimum size.
set -euo pipefail
program=${1:?zelmar-control}
units=${2:?units}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$program" --snapshot "$work/out" --emulate "$units" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }

# Width and height from a PNG's header; fails for anything that is not a PNG.
size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "$1: not a PNG"; return 1; }
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
status=0
for name in PrimaryWindow MixerPage About HoverHelp Essentials-horizontal Essentials-vertical SnapshotTemplates \
            PrimaryWindow-NoHardware; do
  file="$work/out/$name.png"
  if [ ! -s "$file" ]; then echo "$name.png missing"; status=1; continue; fi
  read -r w h < <(size "$file") || { status=1; continue; }
  if [ "$w" -lt 10 ] || [ "$h" -lt 10 ]; then echo "$name.png is $w x $h"; status=1; fi
done
read -r w h < <(size "$work/out/PrimaryWindow.png")
if [ "$w" -lt 642 ] || [ "$h" -lt 595 ]; then echo "PrimaryWindow.png is $w x $h, below the window's minimum"; status=1; fi
[ "$status" = 0 ] && echo "$units: windows written"
exit "$status"
