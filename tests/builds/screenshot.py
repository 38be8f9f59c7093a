# SPDX-License-Identifier: GPL-3.0-or-later
"""Remakes the README's picture: the launcher's two windows in play."""

import os
import sys

import launcher_test
import wholeprog as wp


def main():
    out = os.path.abspath(sys.argv.pop(2))
    with wp.Test("screenshot") as t:
        launcher, left, right = launcher_test.play_until_the_turn_passes(t)
        launcher_test.screenshot(t, left, right, out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
