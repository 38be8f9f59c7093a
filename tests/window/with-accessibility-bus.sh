#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with Qt's accessibility on, as under a screen reader: run it inside its own X
# server and session bus (xvfb-run -a dbus-run-session -- this script COMMAND...); it starts the
# accessibility bus there and ends it afterwards.
set -eu
/usr/libexec/at-spi-bus-launcher &
launcher=$!
trap 'kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
