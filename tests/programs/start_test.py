# SPDX-License-Identifier: GPL-3.0-or-later
"""Both players press "Iniciar juego" at the same moment, over lines whose one-way delay is 0,
50, 400 or 1500 ms, two pairs of programs for each delay, all at once: every time exactly one
board is unlocked and stays so, no board is ever unlocked beside the other, and each line
carries only the start's words, "Empezado" and then nothing but "iniciado", none of them
after the unlock but the repeat of the try that unlocked."""

import re
import time

import watching as w
import wholeprog as wp

DELAYS = (0.0, 0.05, 0.4, 1.5)
PAIRS_PER_DELAY = 2
# The windows in a grid, four to a row, the two of a pair side by side.
COLUMNS, CELL_W, CELL_H = 4, 460, 410
SCREEN = (COLUMNS * CELL_W + 40, 4 * CELL_H + 40)
# Crossings on the slowest line draw from ranges that double each time: allow for several.
SETTLE = 120.0
START_WORDS = re.compile(rb"Empezado(iniciado)*")
REPEAT = 0.2  # a try's repeat leaves 30 ms after it: room for a busy machine


def simultaneous_starts_unlock_exactly_one_board(t):
    pairs = []
    for i, delay in enumerate(d for d in DELAYS for _ in range(PAIRS_PER_DELAY)):
        ports = t.pty(), t.pty()
        line = t.line(*ports, delay=delay)
        name = f"{int(delay * 1000)}ms-{i % PAIRS_PER_DELAY + 1}"
        programs = (w.start(t, "duplinca", ports[0], name=f"{name}-a"),
                    w.start(t, "zelpo", ports[1], name=f"{name}-b"))
        pairs.append((name, line, programs))

    # All windows in place before any start, so that no window covers a start button.
    windows = {}
    for k, (_, _, programs) in enumerate(pairs):
        for j, p in enumerate(programs):
            cell = 2 * k + j
            win = t.screen.window(wp.TITLE, p.pid, timeout=60)
            win.move(20 + CELL_W * (cell % COLUMNS), 20 + CELL_H * (cell // COLUMNS))
            windows[p.pid] = win
    for _, _, programs in pairs:
        w.wait_state(programs[0], "the count running", lambda s: s.label1 != "0", timeout=30)

    # One xdotool run clicks both start buttons of a pair, within a millisecond ("click"
    # would wait 100 ms after each).
    for _, _, programs in pairs:
        clicks = []
        for p in programs:
            win = windows[p.pid]
            clicks += ["mousemove", win.x + win.START[0], win.y + win.START[1], "mousedown", 1, "mouseup", 1]
        t.screen.xdotool(*clicks)

    settled = {}

    def every_pair_settled():
        for name, line, (a, b) in pairs:
            if name in settled:
                continue
            sa, sb = w.last(a), w.last(b)
            wp.check(not (w.unlocked(sa) and w.unlocked(sb)), f"{name}: both boards unlocked: {sa} {sb}")
            if w.unlocked(sa) or w.unlocked(sb):
                player = a if w.unlocked(sa) else b
                settled[name] = next(s.time for s in w.states(player) if w.unlocked(s))
                started = line.first_time(0)
                print(f"{name}: {player.name} plays, {settled[name] - started:.1f} s after the start")
        return len(settled) == len(pairs)
    wp.wait_for(lambda: f"a board unlocked in every pair (none yet in {[n for n, _, _ in pairs if n not in settled]})",
                every_pair_settled, timeout=SETTLE, step=0.2)

    # Long enough for any word still on its way to arrive, twice over.
    time.sleep(2 * max(DELAYS) + 1.0)
    for name, line, (a, b) in pairs:
        sa, sb = w.last(a), w.last(b)
        wp.check(w.unlocked(sa) != w.unlocked(sb), f"{name}: not exactly one board unlocked: {sa} {sb}")
        both = [s for s in w.merged(a, b) if w.unlocked(s[0]) and w.unlocked(s[1])]
        wp.check(not both, lambda: f"{name}: both boards unlocked at {both[0][0].time:.2f}")
        for end, program in ((0, a), (1, b)):
            words = line.sent(end)
            wp.check(START_WORDS.fullmatch(words), f"{name}: side {end} wrote {words!r}")
            # The side that plays writes nothing after its unlock; the other at most the
            # repeat of the try that unlocked it, a few hundredths of a second behind.
            plays = w.unlocked(w.last(program))
            late = line.sent(end, since=settled[name] + (0 if plays else REPEAT))
            wp.check(late == b"", f"{name}: side {end} wrote {late!r} after a board was unlocked")
        w.assert_invariants(a)
        w.assert_invariants(b)


if __name__ == "__main__":
    wp.main(simultaneous_starts_unlock_exactly_one_board, screen=SCREEN)
