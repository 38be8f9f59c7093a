#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The long run of the launcher's two games by a seeded random player, outside the tests: by
# default 10 minutes (ctest plays one). As root, after a build:
#
#     sudo bench/long_run.sh [build-dir] [minutes] [seed]
#
# It prints, for the launcher and both games, memory and open files after start-up and how far
# they went past that later, and fails when they grew or a game did not end cleanly.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
PYTHONPATH="$here/tests/harness" exec /usr/bin/python3 -B "$here/tests/faults/long_run_test.py" "$build" "${2:-10}" "${3:-6}"
