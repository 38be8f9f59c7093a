# SPDX-License-Identifier: GPL-3.0-or-later
"""Failures the player is told of, in a Spanish box and on standard error, ending with a
non-zero status once the box is closed: a machine without a serial port, and a link that goes
in the middle of a game (the cable pulled: the other end of the pty closed)."""

import contextlib
import os

import wholeprog as wp


def failures_are_told_and_end_badly(t):
    no_port_is_told(t)
    a_lost_link_is_told(t)


def no_port_is_told(t):
    for build, title in (("duplinca", "Duplinca"), ("zelpo", "Zelpo")):
        program = t.program(build, None)
        box = t.screen.window(title, program.pid)
        fields = wp.dialog(program, title)
        texts = [f[len("text="):] for f in fields if f.startswith("text=")]
        wp.check(len(texts) == 1 and "button=Aceptar" in fields, fields)
        message = texts[0].replace("\\n", "\n")
        wp.check("puerto" in message.lower(), f"not the Spanish message: {message!r}")
        wp.check(t.screen.windows(wp.TITLE, program.pid) == [], "the game window opened without a port")
        t.screen.keys(box, "Return")
        status = program.wait(10)
        wp.check(status != 0, "a missing port ended as a success")
        wp.check(message in program.stderr(), program.stderr())


def a_lost_link_is_told(t):
    port = t.pty()
    program = t.program("zelpo", port, name="zelpo-link-lost")
    board = wp.Board(t.screen.window(wp.TITLE, program.pid))
    board.w.click_start()
    written = bytearray()

    def started():
        with contextlib.suppress(BlockingIOError):
            written.extend(os.read(port.master, 64))
        return written == b"Empezado"
    wp.wait_for("the start's Empezado on the line", started, timeout=10)
    port.unplug()
    box = t.screen.window("Zelpo", program.pid)
    fields = wp.dialog(program, "Zelpo")
    texts = [f[len("text="):].replace("\\n", "\n") for f in fields if f.startswith("text=")]
    wp.check(len(texts) == 1 and "button=Aceptar" in fields, fields)
    wp.check(texts[0] in program.stderr(), program.stderr())
    t.screen.keys(box, "Return")
    wp.check(program.wait(10) != 0, "a lost link ended as a success")


if __name__ == "__main__":
    wp.main(failures_are_told_and_end_badly)
