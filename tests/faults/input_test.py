# SPDX-License-Identifier: GPL-3.0-or-later
"""A player's odd input: Space, Tab and Alt+I in every state of a game, double clicks on one
back, and clicks that land while the 24 words of a hand-over arrive. Nothing goes on the line
but what the rules write, the board keeps the rules' invariants, and afterwards exactly one
board is open and takes a click: no crash and no board stuck."""

import time

import watching as w
import wholeprog as wp

KEYS = ("space", "Tab", "space", "Tab", "Tab", "space")


def odd_input_leaves_a_playable_game(t):
    _, line, (a, b), (board_a, board_b) = w.two_programs(t, "zelpo", "duplinca")

    # Before the start: the focus walks the face areas, whose Space does nothing.
    for program, board in ((a, board_a), (b, board_b)):
        before = w.wait_state(program, "the count going", w.counting_before_the_start)
        t.screen.keys(board.w, *KEYS)
        time.sleep(0.5)  # a quiet moment: keys reach the program within milliseconds
        wp.check(w.last(program).slots == before.slots, f"{program.name}: keys moved cards before the start")
    wp.check(line.sent(0) == line.sent(1) == b"", "keys wrote to the line before the start")

    # Alt+I starts a game once; afterwards it does nothing, nor do the other keys.
    t.screen.keys(board_a.w, "alt+i")
    wp.wait_for("Empezado from the first", lambda: line.sent(0) == b"Empezado", timeout=10)
    t.screen.keys(board_a.w, "alt+i", *KEYS)
    w.wait_state(b, "Empezado shown on the second", lambda s: s.label3 == b"Empezado")
    t.screen.keys(board_b.w, "alt+i")
    w.wait_state(a, "the first board unlocked", lambda s: len(s.clickable()) == 24)
    t.screen.keys(board_b.w, "alt+i", *KEYS)
    time.sleep(0.5)  # a quiet moment: nothing more on the line
    wp.check((line.sent(0), line.sent(1)) == (b"Empezado", b"Empezadoiniciado"), (line.sent(0), line.sent(1)))

    # A double click on one back turns that card alone and judges nothing; the next card is
    # the second of the two.
    def turn_by_double_click(slot):
        double_click(t, board_a, slot)
        first = w.wait_state(a, f"slot {slot} up", lambda s: slot in s.face_up_in_play())
        wp.check(first.face_up_in_play() == [slot] and len(first.clickable()) == 23 - slot, (
            f"a double click did more than turn one card: {first}"))
    slot, missed_at = board_a.turn_until_a_miss(turn_by_double_click)

    # The countdown: the board is locked against keys and double clicks.
    counting = w.wait_state(a, "the countdown", lambda s: s.label1 in ("3", "2") and s.locked(), since=missed_at,
                           timeout=2)
    t.screen.keys(board_a.w, *KEYS, "alt+i")
    double_click(t, board_a, slot + 2)
    # Judged on what the window showed while the count still ran, however slow the machine.
    during = [s for s in w.states(a) if s.time >= counting.time and s.label1 in ("3", "2", "1")]
    wp.check(all(s.slots == counting.slots for s in during), "the locked board took input during the countdown")

    # Clicks on the other board while the 24 "Continua" arrive, each of which turns its cards
    # down and unlocks them again.
    wp.wait_for("the hand-over", lambda: line.first_time(0, since=missed_at), timeout=6, step=0.005)
    clicks = []
    for s in range(6):
        x, y, width, height = board_b.w.slot_box(s)
        clicks += ["mousemove", board_b.w.x + x + width // 2, board_b.w.y + y + height // 2, "click", 1, "sleep", 0.03]
    t.screen.xdotool(*clicks)

    # Whatever those clicks did (a miss hands the turn back within three seconds), once the
    # line is quiet exactly one board is open, and it plays.
    def settled():
        quiet = time.monotonic() - max(line.first_time(e, since=time.monotonic() - 1.5) or 0 for e in (0, 1)) > 1.5
        states = [w.last(p) for p in (a, b)]
        counting = any(s.label1 in ("1", "2", "3") for s in states)
        return states if quiet and not counting else None
    states = wp.wait_for("a quiet line and no countdown", settled, timeout=15)
    open_boards = [(p, board, s) for p, board, s in zip((a, b), (board_a, board_b), states) if not s.locked()]
    wp.check(len(open_boards) == 1, f"not exactly one board open: {states}")
    program, board, state = open_boards[0]
    wp.check(board.try_turn(state.clickable()[0]), f"{program.name}'s open board took no click")
    t.screen.keys(board.w, *KEYS)

    for program, board in ((a, board_a), (b, board_b)):
        w.assert_invariants(program)
        w.assert_ticking(program, missed_at)
        board.w.close()
        wp.check(program.wait(10) == 0, f"{program.name} ended badly")


def double_click(t, board, slot):
    x, y, width, height = board.w.slot_box(slot)
    t.screen.xdotool("mousemove", "--sync", board.w.x + x + width // 2, board.w.y + y + height // 2,
                     "click", "--repeat", 2, "--delay", 60, 1)
    time.sleep(0.4)  # past the double-click interval: the next click is one of its own


if __name__ == "__main__":
    wp.main(odd_input_leaves_a_playable_game)
