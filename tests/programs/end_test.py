# SPDX-License-Identifier: GPL-3.0-or-later
"""The end of a game between two programs: the winner's box and the loser's box, each program
ending with status 0 when its box is closed. Duplinca's backs can be clicked before the start,
and any two faceless cards are a pair, so turning all 24 wins without knowing a deal."""

import wholeprog as wp

# A text under the title, one button, "Aceptar", no icon.
WIN = ["text=Ganaste la partida: Tu marcador es 120", "button=Aceptar", "no-icon"]
LOSS = ["text=Perdiste Losser", "button=Aceptar", "no-icon"]


def a_won_game_shows_both_boxes(t):
    a_port, b_port = t.pty(), t.pty()
    line = t.line(a_port, b_port)
    winner = t.program("duplinca", a_port)
    loser = t.program("zelpo", b_port)
    a = wp.Board(t.screen.side_by_side(winner, loser)[0])

    for slot in range(23):
        wp.check(a.try_turn(slot), f"slot {slot} did not turn")
    a.w.click_slot(23)

    win_box = t.screen.window("Fin del juego", winner.pid)
    loss_box = t.screen.window("Fin de juego", loser.pid)
    wp.check(line.sent(0) == b"Perdiste", line.sent(0))
    wp.check(line.sent(1) == b"", line.sent(1))
    for program, title, wanted in ((winner, "Fin del juego", WIN), (loser, "Fin de juego", LOSS)):
        shown = wp.dialog(program, title)
        wp.check(shown == wanted, f"{program.name}'s box {title!r}: {shown}, not {wanted}")

    # While the box is open the game behind it takes nothing more: its start button sends nothing.
    a.w.click_start()

    for box, program in ((win_box, winner), (loss_box, loser)):
        wp.check(program.running(), f"{program.name} ended before its box was closed")
        t.screen.keys(box, "Return")
        wp.check(program.wait(10) == 0, f"{program.name} ended with another status")
    wp.check(line.sent(0) == b"Perdiste" and line.sent(1) == b"", f"on the line: {line.sent(0)!r}, {line.sent(1)!r}")


if __name__ == "__main__":
    wp.main(a_won_game_shows_both_boxes)
