# SPDX-License-Identifier: GPL-3.0-or-later
"""The one-computer launcher (duplinca-duo) seen from outside: its two game windows, and a game
on them played until the turn passes (the launcher's test, and the README's picture)."""

import time

import watching as w
import wholeprog as wp


def two_windows(t):
    """The launcher's two game windows once both are painted, the left first."""
    windows = wp.wait_for("two game windows", lambda: (lambda found: found if len(found) == 2 else None)(
        t.screen.windows(wp.TITLE)), timeout=30)
    for window in windows:
        window.wait_painted()
    return sorted(windows, key=lambda window: window.x)


def play_until_the_turn_passes(t, env=None, heard_after=0.0):
    """Starts the launcher (with `env` on top of the screen's) and plays: both start, the left
    misses, the right turns two cards. The window watcher is loaded into its games, to wait for
    what each shows. `heard_after` seconds pass between the turn passing and the first click on
    the right: a screen reader drops the left's news it has not spoken yet when the click brings
    the right forward."""
    launcher = t.program("duplinca-duo", None, env_extra=dict(env or {}, QT_QPA_GENERIC_PLUGINS=w.PLUGINS))
    left, right = two_windows(t)
    wp.check(left.x + left.width <= right.x and left.y == right.y, f"not side by side: {left}, {right}")
    # Both games are the launcher's children, and their windows belong to the launcher's entry.
    for window in (left, right):
        window.belongs_to("org.duplinca.DuplincaDuo")
    a, b = wp.Board(left), wp.Board(right)

    a.w.click_start()
    w.wait_state(launcher, "Empezado shown on the right", lambda s: s.label3 == b"Empezado", pid=right.pid)
    b.w.click_start()
    w.wait_state(launcher, "the left board unlocked", lambda s: len(s.clickable()) == 24, pid=left.pid)
    slot = 0
    while True:
        wp.check(slot + 1 < 24, "every pair tried was a match")
        wp.check(a.try_turn(slot, timeout=3), f"the left board did not take slot {slot}")
        wp.check(a.try_turn(slot + 1), f"the left board did not take slot {slot + 1}")
        if a.w.slot_image(slot) != a.w.slot_image(slot + 1):
            break
        slot += 2
    # The miss hands the turn to the right-hand window once the cards are turned back and the
    # 24 "Continua" have crossed the cable (each turns the right-hand cards down again).
    wp.wait_for("the missed cards turned back",
                lambda: not a.face_up(slot) and not a.face_up(slot + 1), timeout=6)
    time.sleep(0.2 + 192 * wp.BYTE_TIME + heard_after)  # the 24 words' 192 byte times on the cable, and their reading
    wp.check(b.try_turn(0), "the turn did not pass to the right-hand window")
    wp.check(b.try_turn(1), "the right-hand window did not take its second card")
    return launcher, left, right


def screenshot(t, left, right, path):
    t.screen.screenshot(path, left.x, left.y, right.x + right.width - left.x, max(left.height, right.height))
