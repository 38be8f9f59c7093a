# SPDX-License-Identifier: GPL-3.0-or-later
"""Two programs joined by the test's line: the start, a miss and the hand-over, then closing
both windows, by the title bar or by Ctrl+Q or Ctrl+W, which ends both at once with nothing
sent. Every pairing of the builds plays (Duplinca first against Zelpo is the launcher's test);
in the first, the first player turns the first card of each two with Space alone."""

import time

import watching as w
import wholeprog as wp

CONTINUA = b"Continua"


ENTRIES = {"duplinca": "org.duplinca.Duplinca", "zelpo": "org.duplinca.Zelpo"}
PAIRINGS = [("zelpo", "duplinca"), ("duplinca", "duplinca"), ("zelpo", "zelpo")]
# How each pairing's two windows are closed: the title bar's close, or its keys.
CLOSINGS = [("title bar", "ctrl+q"), ("ctrl+w", "title bar"), ("ctrl+q", "ctrl+w")]


def both_start_then_a_miss_hands_the_turn_over(t):
    for k, (pairing, closing) in enumerate(zip(PAIRINGS, CLOSINGS)):
        print(f"{pairing[0]} presses first, {pairing[1]} second; closed by {closing[0]} and {closing[1]}")
        play(t, *pairing, closing, by_keyboard=k == 0)


def turn_by_space(t, board):
    """Turns a card with Space alone: the focus is on its back already, having gone there when
    the turn came to the card it waited on, or from the pair before, which passes it on."""
    def turn(slot):
        t.screen.keys(board.w, "space")
        wp.wait_for(f"slot {slot} turned by Space", lambda: board.face_up(slot), timeout=3)
    return turn


def close(t, board, way):
    if way == "title bar":
        board.w.close()
    else:
        t.screen.keys(board.w, way)


def play(t, first_build, second_build, closing, by_keyboard=False):
    a_port, b_port = t.pty(), t.pty()
    line = t.line(a_port, b_port)
    watched = {"QT_QPA_GENERIC_PLUGINS": w.PLUGINS}
    first = t.program(first_build, a_port, name=f"{first_build}-first", env_extra=watched)
    second = t.program(second_build, b_port, name=f"{second_build}-second", env_extra=watched)
    windows = t.screen.side_by_side(first, second)
    # Each window is its own program's, for the desktop: in its menu entry's place in a dock,
    # with the program's icon at each of the window's sizes.
    for window, build in zip(windows, (first_build, second_build)):
        window.belongs_to(ENTRIES[build])
        sizes = window.icon_sizes()
        wp.check(sizes == [(16, 16), (32, 32), (48, 48), (128, 128)], f"{build}'s window icon: {sizes}")
    a, b = (wp.Board(w) for w in windows)

    # The first to press sends "Empezado" alone.
    a.w.click_start()
    wp.wait_for("Empezado from the first", lambda: line.sent(0) == b"Empezado", timeout=10)
    w.wait_state(second, "Empezado shown on the second", lambda s: s.label3 == b"Empezado")
    b.w.click_start()
    wp.wait_for("Empezado and iniciado from the second",
                lambda: line.sent(1) == b"Empezadoiniciado", timeout=10)
    time.sleep(0.5)  # a quiet moment: the first writes nothing more
    wp.check(line.sent(0) == b"Empezado", line.sent(0))

    # The second board waits; the first is unlocked.
    wp.check(not b.try_turn(0, timeout=1.0), "the second board took a click before its turn")
    turned = [s for s in range(24) if a.face_up(s)]
    wp.check(turned == [], f"cards face up before any click: {turned}")

    # Turn two cards at a time until a miss; a pair (faces alike) keeps the turn.
    slot, miss_at = a.turn_until_a_miss(turn_by_space(t, a) if by_keyboard else None)
    handover = wp.wait_for("the hand-over", lambda: line.first_time(0, since=miss_at), timeout=6)
    # Two to three seconds after the missing click, with room for the machine's scheduling.
    wp.check(2.0 <= handover - miss_at <= 3.3, f"hand-over {handover - miss_at:.3f} s after the miss")
    wp.wait_for("24 Continua", lambda: line.sent(0, since=miss_at) == CONTINUA * 24, timeout=5)

    # The missed cards are face down again, and the turn is the second player's. Each of the 24
    # "Continua" turns the second board's cards down again: play once the last has come.
    wp.wait_for("the missed cards turned back",
                lambda: not a.face_up(slot) and not a.face_up(slot + 1), timeout=5)
    time.sleep(0.2 + 192 * wp.BYTE_TIME)  # the 24 words' 192 byte times on the line, and their reading
    wp.check(b.try_turn(0, timeout=3), "the second board was not unlocked by the hand-over")
    wp.check(not a.try_turn(slot + 2, timeout=1.0), "the first board took a click after the hand-over")
    time.sleep(0.5)  # a quiet moment: nothing more after the hand-over
    wp.check(line.sent(0, since=miss_at) == CONTINUA * 24, line.sent(0, since=miss_at))

    # Closing a window ends its program at once, with status 0 and no word on the line.
    closed_at = time.monotonic()
    for board, program, way in ((a, first, closing[0]), (b, second, closing[1])):
        close(t, board, way)
        wp.check(program.wait(10) == 0, f"{program.name} ended with another status after {way}")
    time.sleep(0.3)  # a quiet moment: no word after closing
    wp.check(line.sent(0, since=closed_at) == b"" and line.sent(1, since=closed_at) == b"", "words after closing")
    line.stop()


if __name__ == "__main__":
    wp.main(both_start_then_a_miss_hands_the_turn_over)
