# SPDX-License-Identifier: GPL-3.0-or-later
"""While an end-of-game box is open, bytes and words from the line, timer ticks, clicks on the
board behind it, closing the window behind it and keys change nothing (no second box, no word
written, the window as it was), and the box still ends the program: the winner's box closed
with Return, the loser's with Escape. The loser's box comes from a "Perdiste" read before the
start."""

import random
import time

import watching as w
import wholeprog as wp


def end_boxes_stand_firm(t):
    # Duplinca's backs can be clicked before the start and any two faceless cards are a pair:
    # turning all 24 wins.
    port = t.pty()
    line = t.line(port)
    winner = w.start(t, "duplinca", port, name="winner")
    board = wp.Board(t.screen.window(wp.TITLE, winner.pid))
    for slot in range(23):
        wp.check(board.try_turn(slot), f"slot {slot} did not turn")
    board.w.click_slot(23)
    box = t.screen.window("Fin del juego", winner.pid)
    shown = wp.dialog(winner, "Fin del juego")
    wp.check(shown[0] == "text=Ganaste la partida: Tu marcador es 120", f"the winner's box: {shown}")
    wp.wait_for("Perdiste", lambda: line.sent(0) == b"Perdiste", timeout=5)
    nothing_moves_behind(t, winner, port, line, board, box)
    t.screen.keys(box, "Return")
    winner.ends_with(0, 10)
    wp.check(line.sent(0) == b"Perdiste", line.sent(0))

    port = t.pty()
    line = t.line(port)
    loser = w.start(t, "zelpo", port, name="loser")
    board = wp.Board(t.screen.window(wp.TITLE, loser.pid))
    w.wait_state(loser, "the count going", w.counting_before_the_start)
    line.send(0, b"Perdiste")
    box = t.screen.window("Fin de juego", loser.pid)
    shown = wp.dialog(loser, "Fin de juego")
    wp.check(shown[0] == "text=Perdiste Losser", f"the loser's box: {shown}")
    shown = w.wait_state(loser, "the box open", lambda s: s.modal == "Fin de juego")
    wp.check(shown.label3 == b"Perdiste", f"the window behind the box does not show the word: {shown}")
    nothing_moves_behind(t, loser, port, line, board, box)
    t.screen.keys(box, "Escape")
    loser.ends_with(0, 10)
    wp.check(line.sent(0) == b"", line.sent(0))


def nothing_moves_behind(t, program, port, line, board, box):
    title = box.title
    shown = w.wait_state(program, "the box open", lambda s: s.modal == title)
    written = line.sent(0)
    opened = time.monotonic()

    # A program whose box opened inside its receive handler reads no more until it ends: the
    # bytes wait in the line, which is all a serial port would do with them too.
    w.write_unpaced(port, random.Random(7).randbytes(64 * 1024), timeout=1.0, must_take=False)
    for word in (b"Perdiste", b"iniciado", b"Continua", b"Empezado", b"Perdiste"):
        line.send(0, word)
        time.sleep(0.15)  # each word a read of its own
    for slot in (0, 7, 23):
        board.w.click_slot(slot)
    board.w.click_start()
    t.screen.keys(board.w, "alt+i")
    t.screen.keys(board.w, "space")
    t.screen.keys(box, "Tab")
    board.w.close()  # the window manager's close button on the game window behind the box
    wp.wait_for("three ticks", lambda: time.monotonic() > opened + 3.2, timeout=5)

    now = w.last(program)
    wp.check(now.key == shown.key, f"the window changed behind its end box: {shown} became {now}")
    dialogs = [l for l in program.stderr().splitlines() if l.startswith("probe: dialog")]
    wp.check(len(dialogs) == 1, f"more than one box: {dialogs}")
    wp.check(line.sent(0) == written, f"written while the box was open: {line.sent(0)!r}")
    wp.check(program.running() and box.exists(), "the box went without being answered")
    wp.check(board.w.exists(), "the game window closed behind its end box")
    w.assert_idle(program, seconds=2)


if __name__ == "__main__":
    wp.main(end_boxes_stand_firm)
