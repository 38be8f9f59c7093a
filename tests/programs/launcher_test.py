# SPDX-License-Identifier: GPL-3.0-or-later
"""The one-computer launcher: two windows side by side, play passing between them over its
virtual cable, a clean end when both are closed or a game is played out, a game killed told to
the other as a lost link, and both taken down when it is stopped, a stopped game too."""

import os
import signal
import time

import duo
import wholeprog as wp


def the_launcher_plays_a_game_on_one_screen(t):
    launcher, left, right = duo.play_until_the_turn_passes(t)
    duo.screenshot(t, left, right, os.path.join(t.artifacts, "launcher-in-play.png"))

    pids = [left.pid, right.pid]
    for w in (left, right):
        w.close()
    wp.check(launcher.wait(15) == 0, "the launcher did not end cleanly")
    wp.check(all(wp.gone(p) for p in pids), "a game outlived the launcher")

    # A game played to its end: the left-hand Duplinca turns all its cards before the start,
    # which wins; both boxes closed, the launcher ends with status 0.
    launcher = t.program("duplinca-duo", None, name="duplinca-duo-to-the-end")
    left, right = duo.two_windows(t)
    for slot in range(24):
        left.click_slot(slot)
        time.sleep(0.05)  # a player's pace
    for title, window in (("Fin del juego", left), ("Fin de juego", right)):
        t.screen.keys(t.screen.window(title, window.pid), "Return")
    wp.check(launcher.wait(15) == 0, "the launcher did not end cleanly after a whole game")

    # A game that dies cannot tell the other; the launcher unplugs the other's end of the cable,
    # and that game shows its lost link.
    launcher = t.program("duplinca-duo", None, name="duplinca-duo-a-game-killed")
    left, right = duo.two_windows(t)
    os.kill(right.pid, signal.SIGKILL)
    box = t.screen.window("Duplinca", left.pid)
    fields = wp.dialog(launcher, "Duplinca")
    wp.check(any(f.startswith("text=Se ha perdido la conexión") for f in fields), fields)
    t.screen.keys(box, "Return")
    wp.check(launcher.wait(15) == 1, "a game killed did not end the launcher with status 1")

    # Stopped from outside, it takes both games down with it, one stopped (SIGSTOP) too; killed,
    # it leaves none behind.
    for stop in (signal.SIGTERM, signal.SIGKILL):
        launcher = t.program("duplinca-duo", None, name=f"duplinca-duo-{stop.name}")
        pids = [w.pid for w in duo.two_windows(t)]
        os.kill(pids[1], signal.SIGSTOP)
        os.kill(launcher.pid, stop)
        launcher.ends_with(-stop, 15)
        wp.wait_for("both games ended", lambda: all(wp.gone(p) for p in pids), timeout=10)
        wp.wait_for("no game window", lambda: t.screen.windows(wp.TITLE) == [], timeout=10)


if __name__ == "__main__":
    wp.main(the_launcher_plays_a_game_on_one_screen)
