#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with Qt's accessibility on, as under a screen reader: run it inside a session
# bus of its own (dbus-run-session -- this script COMMAND...); it starts an X server and the
# accessibility bus there and ends them afterwards. Xvfb picks a free display itself and says
# which (-displayfd), so that runs side by side never race for one number.
set -eu
dir=$(mktemp -d)
xvfb=
launcher=
trap 'for pid in $launcher $xvfb; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
# The screen xvfb-run gave this test before.
Xvfb -displayfd 3 -screen 0 640x480x8 -nolisten tcp 3>"$dir/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb" 2>/dev/null; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
/usr/libexec/at-spi-bus-launcher &
launcher=$!
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
