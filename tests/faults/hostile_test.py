# SPDX-License-Identifier: GPL-3.0-or-later
"""Hostile bytes from the other end while a game runs: a megabyte of random bytes, unpaced;
markup with NULs and bytes above 127; a word split one byte at a time; 500 "Continua" run
together; then "iniciado" during a miss countdown and "Empezado" in the middle of the game.
The window goes on counting, its memory stays bounded, Label3 shows the bytes as plain text,
noise moves no card, and every whole word that follows still acts."""

import random
import time

import watching as w
import wholeprog as wp


def hostile_bytes_leave_the_game_playable(t):
    port = t.pty()
    line = t.line(port)  # the test plays the other machine
    program = w.start(t, "duplinca", port)
    board = wp.Board(t.screen.window(wp.TITLE, program.pid))
    w.wait_state(program, "the count below zero", w.counting_before_the_start)

    board.w.click_start()
    wp.wait_for("Empezado", lambda: line.sent(0) == b"Empezado", timeout=10)
    dealt = w.wait_state(program, "the board locked after the start",
                         lambda s: not s.start_enabled and s.locked() and len(s.in_play()) == 24)
    time.sleep(2)  # past the start's own allocations
    memory_before = w.rss_mb(program.pid)

    # A megabyte of random bytes as fast as the program takes them: no word can hide in it.
    noise = random.Random(6).randbytes(1 << 20)
    wp.check(0 in noise and max(noise) > 127, "the noise lacks a NUL or a byte above 127")
    flood_start = time.monotonic()
    w.write_unpaced(port, noise)
    time.sleep(1.5)  # the count judged over a while after the flood too
    w.assert_ticking(program, flood_start)
    assert_bounded(program, memory_before, "over a megabyte of noise")
    after_noise = w.last(program)
    wp.check(after_noise.slots == dealt.slots and after_noise.locked(), f"noise moved cards: {after_noise}")

    # Markup, a NUL and bytes above 127 in one read: shown as they are, as plain text.
    markup = b"<b>\x00\xe9\xff</b><img src=x>"
    w.write_unpaced(port, markup)
    w.wait_state(program, "the markup shown as it came", lambda s: s.label3 == markup and s.plain)

    # A word one byte at a time, a quarter of a second apart: eight reads, none a word.
    for byte in b"iniciado":
        w.write_unpaced(port, bytes([byte]))
        time.sleep(0.25)  # each byte a read of its own
    w.wait_state(program, "the last byte alone", lambda s: s.label3 == b"o")
    wp.check(w.last(program).locked(), "a word split into single bytes unlocked the board")

    # 500 "Continua" run together: each is a whole word, and the turn comes.
    w.write_unpaced(port, b"Continua" * 500)
    w.wait_state(program, "the board unlocked by Continua",
                 lambda s: s.label3 == b"Continua" and len(s.clickable()) == 24)
    wp.check(line.sent(0) == b"Empezado", f"the program answered the noise: {line.sent(0)[:80]!r}")

    # The player plays on to a miss; an "iniciado" during the countdown, as a late start try
    # would be, is withheld from the board: it has been unlocked before, and unlocking it now
    # would leave the missed cards face up under a clickable board.
    slot, missed_at = board.turn_until_a_miss()
    w.wait_state(program, "the countdown", lambda s: s.label1 in ("3", "2") and s.locked(), since=missed_at,
                 timeout=2)
    sent_at = time.monotonic()
    line.send(0, b"iniciado")

    # The countdown still ends in the hand-over: 24 "Continua", the cards down, the board locked.
    wp.wait_for("24 Continua", lambda: line.sent(0, since=missed_at) == b"Continua" * 24, timeout=6)
    w.wait_state(program, "the board locked after the hand-over",
                 lambda s: s.locked() and not s.face_up_in_play() and not s.label1_visible)
    after = [s for s in w.states(program) if s.time >= sent_at]
    wp.check(all(s.locked() for s in after), lambda: f"unlocked by a late iniciado: {after}")
    wp.check(all(s.label3 != b"iniciado" for s in after), lambda: f"the late iniciado reached the board: {after}")

    # "Empezado" in the middle of a game is shown and does nothing: no card moves and, as this
    # board has been unlocked before, no "iniciado" goes out to restart the game.
    handed_over = time.monotonic()
    locked = w.last(program)
    line.send(0, b"Empezado")
    w.wait_state(program, "Empezado shown", lambda s: s.label3 == b"Empezado")
    time.sleep(3.5)  # past the longest wait of the start recovery
    wp.check(w.last(program).slots == locked.slots, w.last(program))
    wp.check(line.sent(0, since=handed_over) == b"", f"answered Empezado mid-game: {line.sent(0, since=handed_over)!r}")

    w.assert_ticking(program, flood_start)
    w.assert_invariants(program)
    assert_bounded(program, memory_before, "over the game")

    board.w.close()
    program.ends_with(0, 10)


def assert_bounded(program, before, when):
    if w.measures_memory(program.pid):
        growth = w.rss_mb(program.pid) - before
        wp.check(growth < 40, f"memory grew by {growth:.0f} MB {when}")


if __name__ == "__main__":
    wp.main(hostile_bytes_leave_the_game_playable)
