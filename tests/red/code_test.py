# SPDX-License-Identifier: GPL-3.0-or-later
"""A game's code: inside a network namespace of the test's own, a launcher waits on its loopback
with --create --code K7QM-X4RP. A joining launcher with another code is turned away, said on
both sides, and the game still waits; an address that keeps giving wrong codes has its fifth
answered only ten seconds after its first; then a launcher with the right code joins and the
game starts."""

import re
import socket
import time

import netplay as net
import wholeprog as wp

CODE = "K7QM-X4RP"
WRONG_ANSWER = b"codigo\n"


def wrong_code_answered_after(netns, port):
    """Seconds from the greeting to the answer for a wrong code, from another address."""
    with net.inside(netns):
        s = socket.socket()
    s.settimeout(10)
    s.bind(("127.0.0.2", 0))
    s.connect(("127.0.0.1", port))
    heard = b""
    while not heard.endswith(b"\n"):
        heard += s.recv(64)
    wp.check(heard == net.greeting("Duplinca"), heard)
    s.sendall(b"duplinca-red/1 1.00 Zelpo code=YYYYYYYY\n")
    started = time.monotonic()
    answer = net.until_closed(s, 15)
    took = time.monotonic() - started
    s.close()
    wp.check(answer == WRONG_ANSWER, answer)
    return took


def wrong_codes_told(program):
    """How many connections the launcher has said it turned away for a wrong code."""
    told = 0
    for line in net.output(program).splitlines():
        if line.startswith("Se ha rechazado a "):
            told += 1
        elif found := re.match(r"Se han rechazado (\d+) conexiones más", line):
            told += int(found[1])
    return told


def a_wrong_code_is_refused_and_the_right_one_plays(t):
    ns = net.namespaces(t, "rc")
    netns = ns.names[0]
    port = 5600
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), "--code", CODE,
                     name="waits", netns=netns)
    net.wait_said(a, f"Quien se una ha de dar el código de la partida, {CODE}.")

    wrong = net.launcher(t, "--join", f"127.0.0.1:{port}", "--code", "K7QM-X4RA", name="wrong", netns=netns)
    wp.check(wrong.wait(15) == 1, net.output(wrong))
    wp.check("El código de la partida no es el que espera el otro jugador." in net.output(wrong), net.output(wrong))
    net.wait_said(a, "Se ha rechazado a 127.0.0.1: no ha dado el código de la partida; se sigue esperando.")
    wp.check("Se ha unido" not in net.output(a), net.output(a))

    # Four wrong codes answered at once, the fifth ten seconds after the first: wide margins,
    # the timers of a loaded machine run a little early or late.
    took = [wrong_code_answered_after(netns, port) for _ in range(5)]
    wp.check(all(x < 0.5 for x in took[:4]) and 8 <= took[4] < 13, took)
    wp.wait_for("the wrong codes told of", lambda: wrong_codes_told(a) == 6, timeout=12)

    b = net.launcher(t, "--join", f"127.0.0.1:{port}", "--code", CODE, "--zelpo", name="joins", netns=netns)
    net.joined_then_left(t, a, b, peer="127.0.0.1")
    wp.check(net.output(a).count("Se ha unido 127.0.0.1 (Zelpo 1.00).") == 1, net.output(a))


if __name__ == "__main__":
    wp.main(a_wrong_code_is_refused_and_the_right_one_plays)
