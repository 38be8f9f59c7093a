#!/usr/bin/env bash
# Builds the game and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
if [ -x build/builds/duplinca-duo ]; then
  exec build/builds/duplinca-duo
fi
echo "The rules are built; the window is still to come. Run scripts/test.sh to play them through the tests."
