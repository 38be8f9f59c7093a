#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package as it is meant to be made: a fresh build of the programs with
# Debian's hardening flags (dpkg-buildflags), and the time of the last commit as the time of
# every file in it, so that two runs on one commit give the same bytes.
#   scripts/package.sh [build-dir]    # default build-package; prints the path of the .deb
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath -m "${1:-build-package}")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "package.sh: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The checkout's and the build folder's paths stay out of the programs (the build folder's
# last: it may lie inside the checkout, and the last map given is tried first).
maps="-ffile-prefix-map=$source=. -ffile-prefix-map=$build=."
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $maps"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Only a build folder is emptied first, never a folder that holds anything else.
if [ -e "$build" ] && [ -n "$(ls -A "$build")" ] && [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package.sh: $build is not empty and not a build folder" >&2; exit 1
fi
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPLINCA_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
