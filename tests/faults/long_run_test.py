# SPDX-License-Identifier: GPL-3.0-or-later
"""The launcher's two games played by a seeded random player that remembers the faces it has
seen, for some minutes of wall time (one by default; bench/long_run.sh runs ten or more), a new
launcher each time a game ends. The memory and open files of the launcher and of both games are
sampled: past start-up they do not grow (a wide margin), and every game ends cleanly.

    long_run_test.py BUILD [MINUTES [SEED]]"""

import random
import sys
import time

import duo
import watching as w
import wholeprog as wp

GROWTH_MB = 30  # wide: the games allocate nothing per move
GROWTH_FILES = 3
WARM_UP = 15.0  # seconds of play after which a process counts as started up
SAMPLE_EVERY = 5.0


class Process:
    """Samples of one process's memory and open files."""

    def __init__(self, name, pid):
        self.name, self.pid = name, pid
        self.base = None
        self.peak = (0.0, 0)

    def sample(self, started_up):
        rss, files = w.rss_mb(self.pid), w.open_files(self.pid)
        if self.base is None:
            if started_up:
                self.base = (rss, files)
            return
        self.peak = (max(self.peak[0], rss), max(self.peak[1], files))

    def check(self):
        if self.base is None or self.peak == (0.0, 0):
            return
        grew_mb, grew_files = self.peak[0] - self.base[0], self.peak[1] - self.base[1]
        print(f"  {self.name}: {self.base[0]:.0f} MB and {self.base[1]} files after start-up, "
              f"at most {grew_mb:+.1f} MB and {grew_files:+d} files later")
        if w.measures_memory(self.pid):
            wp.check(grew_mb < GROWTH_MB, f"{self.name} grew by {grew_mb:.0f} MB")
        wp.check(grew_files <= GROWTH_FILES, f"{self.name} opened {grew_files} more files")


def play_launchers(t, minutes, seed):
    rng = random.Random(seed)
    end = time.monotonic() + 60 * minutes
    games = 0
    while time.monotonic() < end:
        games += play_one_launcher(t, rng, end, games)
    print(f"{games} games played to their end in {minutes} minutes")


def play_one_launcher(t, rng, end, number):
    launcher = w.start(t, "duplinca-duo", None, name=f"duplinca-duo-{number}")
    left, right = duo.two_windows(t)
    players = [w.Player(wp.Board(win), win.pid, rng) for win in (left, right)]
    processes = [Process("launcher", launcher.pid)] + [Process(n, win.pid) for n, win in
                                                      (("Duplinca", left), ("Zelpo", right))]
    started = time.monotonic()
    left.click_start()
    w.wait_state(launcher, "Empezado shown on the right", lambda s: s.label3 == b"Empezado", pid=right.pid)
    right.click_start()
    next_sample = started

    ended = False
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_sample:
            for p in processes:
                p.sample(now - started > WARM_UP)
            next_sample = now + SAMPLE_EVERY
        states = [w.last(launcher, p.pid) for p in players]
        if any(s and s.modal != "-" for s in states):
            ended = True
            break
        open_players = [(p, s) for p, s in zip(players, states) if s and not s.start_enabled and not s.locked()]
        if not open_players:
            time.sleep(0.2)  # the turn is being handed over
            continue
        player, state = open_players[0]
        player.play_one(state)
        time.sleep(rng.uniform(0.05, 0.3))  # a player's pace, drawn from the seed

    for p in processes:
        p.check()
    if not ended:
        for win in (left, right):
            win.close()
    # Answer the boxes of a won game, one won at the last moment too (a window behind its box
    # does not close); the launcher ends with both games.
    def answered():
        for title in ("Fin del juego", "Fin de juego"):
            for box in t.screen.windows(title):
                t.screen.keys(box, "Return")
        return not launcher.running()
    wp.wait_for(f"launcher {number} to end", answered, timeout=20, step=0.3)
    wp.check(launcher.wait(5) == 0, f"launcher {number} ended badly")
    w.assert_invariants(launcher)
    return 1 if "probe: dialog\tFin del juego" in launcher.stderr() else 0


def long_run(t):
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    play_launchers(t, minutes, seed)


if __name__ == "__main__":
    wp.main(long_run)
