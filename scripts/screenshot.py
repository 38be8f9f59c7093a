# SPDX-License-Identifier: GPL-3.0-or-later
"""Remakes one of the README's pictures: the launcher's two windows in play ("in-play"), or the
network launcher's waiting page behind a home router, its way in from the internet and the
game's code shown ("waiting-behind-a-router": the router lab's dialog scene). Run by
scripts/screenshot.sh, with the whole-program harness and the labs on its path.

    screenshot.py BUILD PICTURE OUT.png"""

import os
import sys

import duo
import router_lab
import wholeprog as wp


def in_play(t, out):
    launcher, left, right = duo.play_until_the_turn_passes(t)
    duo.screenshot(t, left, right, out)


def waiting_behind_a_router(t, out):
    lab = router_lab.RouterLab(t, "sh")
    lab.start(natpmp=False)  # the page as UPnP maps it: NAT-PMP, when there too, answers first
    _, dialog, _, _ = router_lab.waiting_in_the_dialog(t, lab)
    router_lab.picture(t, dialog, out)


PICTURES = {"in-play": in_play, "waiting-behind-a-router": waiting_behind_a_router}


def main():
    make = PICTURES[sys.argv.pop(2)]
    out = os.path.abspath(sys.argv.pop(2))
    with wp.Test("screenshot") as t:
        make(t, out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
