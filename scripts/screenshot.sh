#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/screenshot.png: the launcher's two windows in play, under a private Xvfb.
# Needs root, for the mount namespace the game runs in (see the README's whole-program tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
mkdir -p docs
PYTHONPATH=tests/builds /usr/bin/python3 -B tests/builds/screenshot.py "$PWD/build" docs/screenshot.png
