# SPDX-License-Identifier: GPL-3.0-or-later
"""The other machine fails in the middle of a game. Stopped (SIGSTOP) while the turn is handed
to it, it leaves this program waiting with its board locked, counting, taking clicks and keys
without harm and using no processor; resumed, it takes the turn that waited in the line. Then
the link goes (the relay closes its side): the Spanish lost-link box, no busy loop while it is
open, and a prompt failing end once it is closed; the other program goes on waiting."""

import os
import signal
import time

import watching as w
import wholeprog as wp

LOST = "Se ha perdido la conexión con el otro equipo"


def a_failing_peer_leaves_a_waiting_program(t):
    (a_port, _), line, (a, b), (board_a, board_b) = w.two_programs(t, "duplinca", "zelpo")

    board_a.w.click_start()
    wp.wait_for("Empezado from the first", lambda: line.sent(0) == b"Empezado", timeout=10)
    w.wait_state(b, "Empezado shown on the second", lambda s: s.label3 == b"Empezado")
    board_b.w.click_start()
    w.wait_state(a, "the first board unlocked", lambda s: len(s.clickable()) == 24)

    os.kill(b.pid, signal.SIGSTOP)
    try:
        slot, missed_at = board_a.turn_until_a_miss()
        wp.wait_for("24 Continua", lambda: line.sent(0, since=missed_at) == b"Continua" * 24, timeout=6)
        handed_over = time.monotonic()

        # Waiting: locked, counting on below zero, clicks and keys do nothing, no processor.
        w.wait_state(a, "the first board locked", lambda s: s.locked() and not s.face_up_in_play())
        before = w.last(a)
        wp.check(not board_a.try_turn(slot + 2, timeout=1.0), "the first board took a click after the hand-over")
        t.screen.keys(board_a.w, "alt+i", "Tab", "space")
        w.assert_idle(a, seconds=4)
        w.assert_ticking(a, handed_over)
        after = w.last(a)
        wp.check(after.slots == before.slots and after.label1 != before.label1, f"{before} became {after}")
        wp.check(line.sent(0, since=handed_over) == b"", "the first program wrote while waiting")
    finally:
        os.kill(b.pid, signal.SIGCONT)

    # Resumed, the second program reads the 24 words that waited and has the turn.
    w.wait_state(b, "the second board unlocked", lambda s: len(s.clickable()) == 24)
    wp.check(board_b.try_turn(0), "the second board did not take a click after resuming")

    # The relay closes the first program's side: what a pulled cable looks like to it.
    a_port.unplug()
    lost_box = t.screen.window("Duplinca", a.pid)
    fields = wp.dialog(a, "Duplinca")
    wp.check(any(f.startswith("text=" + LOST) for f in fields) and "button=Aceptar" in fields, fields)
    w.assert_idle(a, seconds=4)
    b_seen = w.last(b)
    t.screen.keys(lost_box, "Return")
    wp.check(a.wait(10) != 0, "a lost link ended as a success")

    # The second program, still joined to the relay, waits on, counting.
    waiting = time.monotonic()
    time.sleep(2.5)  # the count judged over a while
    w.assert_ticking(b, waiting)
    wp.check(w.last(b).slots == b_seen.slots and b.running(), f"{b.name} did not wait on: {w.last(b)}")
    w.assert_idle(b, seconds=2)
    board_b.w.close()
    b.ends_with(0, 10)


if __name__ == "__main__":
    wp.main(a_failing_peer_leaves_a_waiting_program)
