#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the pictures of the README and docs/ under a private Xvfb: docs/screenshot.png, the
# launcher's two windows in play, and docs/waiting-behind-a-router.png, the network launcher's
# waiting page behind a home router made of network namespaces (Debian's miniupnpd,
# documentation addresses).
# Needs root, for the namespaces the programs run in (see the tests in docs/developing.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build -DDUPLINCA_TESTS=ON  # the tests' harness and lab make the pictures
mkdir -p docs
for picture in in-play:screenshot waiting-behind-a-router:waiting-behind-a-router; do
  PYTHONPATH=tests/harness:tests/labs /usr/bin/python3 -B scripts/screenshot.py "$PWD/build" "${picture%%:*}" \
    "docs/${picture#*:}.png"
done
