#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stages `cmake --install` (DESTDIR: as root an install to /usr would land on this machine) and
# checks what a desktop needs: the programs, a valid menu entry each, the icon, the metainfo.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr

for program in duplinca zelpo duplinca-duo; do
  [ -x "$usr/bin/$program" ] || { echo "missing bin/$program"; exit 1; }
done

entries=("$usr"/share/applications/*.desktop)
[ ${#entries[@]} -eq 3 ] || { echo "expected 3 menu entries, found ${#entries[@]}"; exit 1; }
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry"
  exec=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$usr/bin/$exec" ] || { echo "$entry starts $exec, which is not installed"; exit 1; }
  icon=$(sed -n 's/^Icon=//p' "$entry")
  grep -q '^Categories=Game;BoardGame;$' "$entry"
done

# The icon in the hicolor theme at 16, 32 and larger sizes, each PNG as large as its folder says,
# and scalable.
for size in 16 32 64 128; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || { echo "missing icon $png"; exit 1; }
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || { echo "$png is ${width}x$height"; exit 1; }
done

svg=$usr/share/icons/hicolor/scalable/apps/$icon.svg
grep -q '^<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || { echo "$svg is no SVG image"; exit 1; }

appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml
echo "installation: passed"
