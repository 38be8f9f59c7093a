#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stages `cmake --install` (DESTDIR: as root an install to /usr would land on this machine) and
# checks what a player and a desktop need: the programs, a valid menu entry each, the icon,
# the metainfo, the manual pages.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
. "$(dirname "$0")/installed.sh"

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
check_installed "$stage/usr" /usr
echo "installation: passed"
