#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the game and starts both builds side by side on this computer, joined by a virtual cable.
set -euo pipefail
cd "$(dirname "$0")/.."
# No tests: a player needs neither GoogleTest nor the test lab's packages.
scripts/setup.sh build -DDUPLINCA_TESTS=OFF
exec build/builds/duplinca-duo
