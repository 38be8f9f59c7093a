# SPDX-License-Identifier: GPL-3.0-or-later
"""Both players of two duplinca-red press "Iniciar juego" at the same moment over links that
hold every packet back 800 ± 80 ms and 2000 ± 200 ms each way, reordered as the jitter falls
(netlab: a VDE wire filter between the hosts), eight pairs on each link, both links at once:
within a bound of the press exactly one board of each pair is unlocked, never both, and so it
stays. Then one game over the slower link is played to its end."""

import time

import netlab
import netplay as net
import watching as w
import wholeprog as wp

# One way, milliseconds: the delay and its jitter; then how long a pair may take to unlock one
# board, seconds. The recoveries' tries cross as long as they leave within a one-way time of each
# other, so a slow line takes several tries: drawn as the recovery draws them, a pair takes more
# than 60 s about once in 4000 at 800 ms and once in 300 at 2000 ms, more than the bounds here
# fewer than once in 50000 pairs. A bound, not a speed: each link waits only for its slowest pair.
LINKS = ((800, 80, 120), (2000, 200, 240))
PAIRS_PER_LINK = 8
COLUMNS, CELL_W, CELL_H = 8, 460, 410
SCREEN = (COLUMNS * CELL_W + 40, 4 * CELL_H + 40)


def a_link(t, delay, jitter):
    lab = netlab.Lab(t, f"s{delay // 1000}", delay=delay, jitter=jitter)
    round_trip = lab.round_trip()
    print(f"{delay} ± {jitter} ms each way: a round trip of {round_trip * 1000:.0f} ms")
    wp.check(round_trip >= 2 * (delay - jitter) / 1000 * 0.95, "the wire filter is not in the way")
    return lab


def pairs_on(t, lab, delay, settle):
    creators = [net.launcher(t, "--create", "--address", netlab.ADDRESSES[0], "--port", str(5600 + i),
                             name=f"{delay}ms-{i}-a", netns=lab.names[0], env_extra=w.WITH_FACES)
                for i in range(PAIRS_PER_LINK)]
    for a in creators:
        net.wait_said(a, "Esperando")
    joiners = [net.launcher(t, "--join", f"{netlab.ADDRESSES[0]}:{5600 + i}", "--zelpo", name=f"{delay}ms-{i}-b",
                            netns=lab.names[1], env_extra=w.WITH_FACES) for i in range(PAIRS_PER_LINK)]
    return [(f"{delay}ms-{i}", a, b, settle) for i, (a, b) in enumerate(zip(creators, joiners))]


def windows_in_place(t, pairs):
    """Every game window in a cell of its own, the two of a pair side by side, before any
    start, so that no window covers a start button; the pids of each pair's games."""
    placed = {}
    for k, (name, a, b, _) in enumerate(pairs):
        for j, program in enumerate((a, b)):
            board, pid = net.game_window(t, program)
            cell = 2 * k + j
            board.w.move(20 + CELL_W * (cell % COLUMNS), 20 + CELL_H * (cell // COLUMNS))
            placed[program] = (board.w, pid)
    for name, a, b, _ in pairs:
        for program in (a, b):
            w.wait_state(program, "the count running", lambda s: s.label1 != "0", timeout=30, pid=placed[program][1])
    return placed


def starts_pressed_together_over_slow_links(t):
    # Both links at once: the slower one's wait is most of the test's time.
    labs = [(a_link(t, delay, jitter), delay, settle) for delay, jitter, settle in LINKS]
    pairs = [pair for lab, delay, settle in labs for pair in pairs_on(t, lab, delay, settle)]
    starts_pressed_together(t, pairs, max(delay + jitter for delay, jitter, _ in LINKS))
    slowest = [pair for pair in pairs if pair[0].startswith(f"{LINKS[-1][0]}ms-")][0]
    played_to_its_end(t, *slowest[1:3])


def played_to_its_end(t, a, b):
    """A game over the slowest link: the player who has the turn takes every pair, and each
    side sees its end box and ends with 0, as over a cable."""
    winner, loser = (a, b) if w.unlocked(w.last(a)) else (b, a)
    winner, loser = net.Side(t, winner), net.Side(t, loser)
    winner.take_every_pair()
    winner.ended_with(loser)


def starts_pressed_together(t, pairs, longest_ms):
    placed = windows_in_place(t, pairs)

    # One xdotool run clicks both start buttons of a pair within a millisecond.
    pressed = {}
    for name, a, b, _ in pairs:
        clicks = []
        for program in (a, b):
            win = placed[program][0]
            clicks += ["mousemove", win.x + win.START[0], win.y + win.START[1], "mousedown", 1, "mouseup", 1]
        t.screen.xdotool(*clicks)
        pressed[name] = time.monotonic()

    last = w.last  # each launcher's standard error holds its game's states only
    settled = {}

    def every_pair_settled():
        for name, a, b, settle in pairs:
            sa, sb = last(a), last(b)
            wp.check(not (w.unlocked(sa) and w.unlocked(sb)), f"{name}: both boards unlocked: {sa} {sb}")
            if name not in settled and (w.unlocked(sa) or w.unlocked(sb)):
                settled[name] = time.monotonic() - pressed[name]
                print(f"{name}: {(a if w.unlocked(sa) else b).name} plays, {settled[name]:.1f} s after the press")
            wp.check(name in settled or time.monotonic() - pressed[name] < settle,
                     f"{name}: no board unlocked within {settle} s: {sa} {sb}")
        return len(settled) == len(pairs)
    # Each pair's own bound fails first; the wait's is a backstop.
    wp.wait_for("a board unlocked in every pair", every_pair_settled,
                timeout=max(settle for *_, settle in pairs) + 60, step=0.2)

    # Long enough for any word still on its way to arrive, twice over.
    time.sleep(2 * longest_ms / 1000 + 1.0)
    for name, a, b, _ in pairs:
        sa, sb = last(a), last(b)
        wp.check(w.unlocked(sa) != w.unlocked(sb), f"{name}: not exactly one board unlocked: {sa} {sb}")
        both = [s for s in w.merged(a, b) if w.unlocked(s[0]) and w.unlocked(s[1])]
        wp.check(not both, lambda: f"{name}: both boards unlocked at {both[0][0].time:.2f}")
        for program in (a, b):
            w.assert_invariants(program, placed[program][1])
            wp.check(net.LOST not in net.output(program), f"{program.name} lost its link")


if __name__ == "__main__":
    wp.main(starts_pressed_together_over_slow_links, screen=SCREEN)
