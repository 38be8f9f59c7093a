# SPDX-License-Identifier: GPL-3.0-or-later
"""A game's code: inside a network namespace of the test's own, a launcher waits on its loopback
with --create --code 123456. A joining launcher with another code is turned away, said on both
sides, and the game still waits; an address that keeps giving wrong codes is answered later
each time after its third; then a launcher with the right code joins and the game starts."""

import socket
import time

import netplay as net
import wholeprog as wp

CODE = "123456"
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
    s.sendall(b"duplinca-red/1 1.00 Zelpo code=000000\n")
    started = time.monotonic()
    answer = net.until_closed(s, 10)
    took = time.monotonic() - started
    s.close()
    wp.check(answer == WRONG_ANSWER, answer)
    return took


def a_wrong_code_is_refused_and_the_right_one_plays(t):
    ns = net.namespaces(t, "rc")
    netns = ns.names[0]
    port = 5600
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), "--code", CODE,
                     name="waits", netns=netns)
    net.wait_said(a, f"Quien se una ha de dar el código de la partida, {CODE}.")

    wrong = net.launcher(t, "--join", f"127.0.0.1:{port}", "--code", "654321", name="wrong", netns=netns)
    wp.check(wrong.wait(15) == 1, net.output(wrong))
    wp.check("El código de la partida no es el que espera el otro jugador." in net.output(wrong), net.output(wrong))
    net.wait_said(a, "Se ha rechazado a 127.0.0.1: no ha dado el código de la partida; se sigue esperando.")
    wp.check("Se ha unido" not in net.output(a), net.output(a))

    # Three wrong codes answered at once, then after about one second, then about two: wide
    # margins, the timers of a loaded machine run a little early or late.
    took = [wrong_code_answered_after(netns, port) for _ in range(5)]
    wp.check(all(x < 0.5 for x in took[:3]) and 0.7 <= took[3] < 3 and 1.5 <= took[4] < 5 and took[4] > took[3], took)
    wp.wait_for("the wrong codes told of", lambda: "Se han rechazado 5 conexiones más" in net.output(a), timeout=12)

    b = net.launcher(t, "--join", f"127.0.0.1:{port}", "--code", CODE, "--zelpo", name="joins", netns=netns)
    net.joined_then_left(t, a, b, peer="127.0.0.1")
    wp.check(net.output(a).count("Se ha unido 127.0.0.1 (Zelpo 1.00).") == 1, net.output(a))


if __name__ == "__main__":
    wp.main(a_wrong_code_is_refused_and_the_right_one_plays)
