# SPDX-License-Identifier: GPL-3.0-or-later
"""The one-computer launcher: two windows side by side, play passing between them over its
virtual cable, a clean end when both are closed or a game is played out, a game killed told to
the other as a lost link, and both taken down when it is stopped, a stopped game too."""

import os
import signal
import time

import wholeprog as wp


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A child that has ended but not yet been reaped is gone too.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "Z"


def two_windows(t):
    windows = wp.wait_for("two game windows", lambda: (lambda w: w if len(w) == 2 else None)(
        t.screen.windows(wp.TITLE)), timeout=30)
    for w in windows:
        w.wait_painted()
    return sorted(windows, key=lambda w: w.x)


def play_until_the_turn_passes(t):
    """Starts the launcher and plays: both start, the left misses, the right turns two cards."""
    launcher = t.program("duplinca-duo", None)
    left, right = two_windows(t)
    assert left.x + left.width <= right.x and left.y == right.y, f"not side by side: {left}, {right}"
    # Both games are the launcher's children, and their windows belong to the launcher's entry.
    for w in (left, right):
        w.belongs_to("org.duplinca.DuplincaDuo")
    a, b = wp.Board(left), wp.Board(right)

    a.w.click_start()
    time.sleep(0.5)  # "Empezado" has crossed the cable
    b.w.click_start()
    time.sleep(0.5)  # and "iniciado" has come back
    slot = 0
    while True:
        assert slot + 1 < 24, "every pair tried was a match"
        assert a.try_turn(slot, timeout=3), f"the left board did not take slot {slot}"
        assert a.try_turn(slot + 1), f"the left board did not take slot {slot + 1}"
        if a.w.slot_image(slot) != a.w.slot_image(slot + 1):
            break
        slot += 2
    # The miss hands the turn to the right-hand window once the cards are turned back and the
    # 24 "Continua" have crossed the cable (each turns the right-hand cards down again).
    wp.wait_for("the missed cards turned back",
                lambda: not a.face_up(slot) and not a.face_up(slot + 1), timeout=6)
    time.sleep(0.2 + 192 * wp.BYTE_TIME)
    assert b.try_turn(0), "the turn did not pass to the right-hand window"
    assert b.try_turn(1)
    return launcher, left, right


def screenshot(t, left, right, path):
    t.screen.screenshot(path, left.x, left.y, right.x + right.width - left.x, max(left.height, right.height))


def the_launcher_plays_a_game_on_one_screen(t):
    launcher, left, right = play_until_the_turn_passes(t)
    screenshot(t, left, right, os.path.join(t.artifacts, "launcher-in-play.png"))

    pids = [left.pid, right.pid]
    for w in (left, right):
        w.close()
    assert launcher.wait(15) == 0, "the launcher did not end cleanly"
    assert all(gone(p) for p in pids)

    # A game played to its end: the left-hand Duplinca turns all its cards before the start,
    # which wins; both boxes closed, the launcher ends with status 0.
    launcher = t.program("duplinca-duo", None, name="duplinca-duo-to-the-end")
    left, right = two_windows(t)
    for slot in range(24):
        left.click_slot(slot)
        time.sleep(0.05)
    for title, window in (("Fin del juego", left), ("Fin de juego", right)):
        t.screen.keys(t.screen.window(title, window.pid), "Return")
    assert launcher.wait(15) == 0, "the launcher did not end cleanly after a whole game"

    # A game that dies cannot tell the other; the launcher unplugs the other's end of the cable,
    # and that game shows its lost link.
    launcher = t.program("duplinca-duo", None, name="duplinca-duo-a-game-killed")
    left, right = two_windows(t)
    os.kill(right.pid, signal.SIGKILL)
    box = t.screen.window("Duplinca", left.pid)
    fields = wp.dialog(launcher, "Duplinca")
    assert any(f.startswith("text=Se ha perdido la conexión") for f in fields), fields
    t.screen.keys(box, "Return")
    assert launcher.wait(15) == 1, "a game killed did not end the launcher with status 1"

    # Stopped from outside, it takes both games down with it, one stopped (SIGSTOP) too; killed,
    # it leaves none behind.
    for stop in (signal.SIGTERM, signal.SIGKILL):
        launcher = t.program("duplinca-duo", None, name=f"duplinca-duo-{stop.name}")
        pids = [w.pid for w in two_windows(t)]
        os.kill(pids[1], signal.SIGSTOP)
        os.kill(launcher.pid, stop)
        assert launcher.wait(15) == -stop
        wp.wait_for("both games ended", lambda: all(gone(p) for p in pids), timeout=10)
        wp.wait_for("no game window", lambda: t.screen.windows(wp.TITLE) == [], timeout=10)


if __name__ == "__main__":
    wp.main(the_launcher_plays_a_game_on_one_screen)
