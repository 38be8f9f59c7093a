#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package and checks that it holds the programs and declares what they need.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6serialport6 libqt6gui6 libc6 qt6-qpa-plugins; do
  grep -q "$needed" <<<"$depends" || { echo "the package does not declare $needed"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "1.00" ]
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/duplinca ./usr/bin/zelpo ./usr/bin/duplinca-duo \
            ./usr/share/applications/org.duplinca.Duplinca.desktop \
            ./usr/share/metainfo/org.duplinca.Duplinca.metainfo.xml \
            ./usr/share/icons/hicolor/32x32/apps/org.duplinca.Duplinca.png; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done
# What the programs link is on the system, none of it in the build tree.
dpkg-deb -x "$deb" "$out/root"
for program in duplinca zelpo duplinca-duo; do
  if ldd "$out/root/usr/bin/$program" | grep -E "not found|$(realpath "$build")"; then
    echo "$program needs a library that the system does not have"; exit 1
  fi
done
echo "debian_package: passed"
