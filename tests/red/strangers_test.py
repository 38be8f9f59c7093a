# SPDX-License-Identifier: GPL-3.0-or-later
"""Strangers take no waiting game: inside a network namespace of the test's own, a launcher
waits on its loopback while a silent connection, one that sends a megabyte of junk, one that
sends "Perdiste", a loop of a thousand connections and a half-open one (its final ACK dropped
by nftables, so it is never accepted) come. Each is greeted and closed, the silent one after
its few seconds; the launcher says so at most once in five seconds, counting every one, and
opens no window. Then a real player joins and plays, and the lost link names the connection."""

import contextlib
import random
import re
import socket
import subprocess
import time

import netplay as net
import wholeprog as wp

LOOP = 1000
HALF_OPEN_PORT = 47001  # the half-open connection's own port, which the rule names


def connection(netns, port, source_port=0):
    with net.inside(netns):
        s = socket.socket()
    s.settimeout(10)
    if source_port:
        s.bind(("127.0.0.1", source_port))
    s.connect(("127.0.0.1", port))
    return s


def told_of(program):
    """How many strangers the launcher has said it turned away, or told to try again (the loop
    from one address fills its few slots), and in how many lines."""
    count, lines = 0, 0
    for line in net.output(program).splitlines():
        if line.startswith(("Se ha cerrado una conexión de 127.0.0.1 que no era", "Se ha pedido a 127.0.0.1 que")):
            count, lines = count + 1, lines + 1
        elif found := re.match(r"Se (?:han cerrado|ha pedido a) (\d+) conexiones más que (?:no eran|vuelvan)", line):
            count, lines = count + int(found[1]), lines + 1
    return count, lines


def strangers(t, a, netns, port):
    silent = connection(netns, port)
    opened = time.monotonic()
    with net.inside(netns):
        half_open = socket.socket()
    half_open.bind(("127.0.0.1", HALF_OPEN_PORT))
    connected = half_open.connect_ex(("127.0.0.1", port))  # this end thinks it is connected
    wp.check(connected == 0, f"the half-open connection failed at this end: {connected}")
    t.started.append(Closing(half_open))

    junk = connection(netns, port)
    with contextlib.suppress(OSError):  # closed under it, as it should be
        junk.sendall(random.Random(17).randbytes(1 << 20))
    junk.close()
    perdiste = connection(netns, port)
    perdiste.sendall(b"Perdiste")
    wp.check(net.until_closed(perdiste, 2) == net.greeting("Duplinca"), "Perdiste was not closed at once")
    net.wait_said(a, "Se ha cerrado una conexión de 127.0.0.1 que jugaba sin saludo: un duplinca-red anterior")
    heard = net.until_closed(silent, 10)
    took = time.monotonic() - opened
    wp.check(heard == net.greeting("Duplinca") and 4.9 <= took <= 8, (heard, took))

    started = time.monotonic()
    for _ in range(LOOP):
        connection(netns, port).close()
    took = time.monotonic() - started
    wp.check(took < 30, f"{LOOP} connections took {took:.0f} s")


class Closing:
    def __init__(self, s):
        self.s = s

    def stop(self):
        self.s.close()


def strangers_take_nothing_and_a_player_then_plays(t):
    ns = net.namespaces(t, "rs")
    netns = ns.names[0]
    # Everything after the SYN of the half-open connection is dropped: it is never accepted.
    subprocess.run(["ip", "netns", "exec", netns, "nft", "-f", "-"], check=True, timeout=10, input=(
        "table inet duplinca_test {\n  chain input {\n    type filter hook input priority 0;\n"
        f"    tcp sport {HALF_OPEN_PORT} tcp flags & syn == 0 drop\n  }}\n}}\n").encode())
    port = 5600
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), name="waits", netns=netns)
    net.wait_said(a, "Esperando")
    strangers(t, a, netns, port)
    half = subprocess.run(["ip", "netns", "exec", netns, "ss", "-Htn", "state", "syn-recv"],
                          capture_output=True, timeout=10, text=True).stdout
    wp.check(f":{HALF_OPEN_PORT}" in half, f"no half-open connection: {half!r}")

    # Every one counted, in a few lines only; nothing taken, no window.
    # The cable's "Perdiste" in place of a greeting is a launcher playing raw, no stranger.
    wp.wait_for("every stranger told of", lambda: told_of(a)[0] == LOOP + 2, timeout=12)
    wp.check(told_of(a)[1] <= 8, net.output(a))
    wp.check("Se ha unido" not in net.output(a) and "probe: dialog" not in net.output(a), net.output(a))
    wp.check(not t.screen.windows(wp.TITLE, net.game_pid(a)), "the waiting game's window opened for a stranger")

    # The half-open one still there, a real player joins and plays.
    b = net.launcher(t, "--join", f"127.0.0.1:{port}", "--zelpo", name="joins", netns=netns)
    net.joined_then_left(t, a, b, peer="127.0.0.1", both_start=True)
    wp.check(net.output(a).count("Se ha unido 127.0.0.1 (Zelpo 1.00).") == 1, net.output(a))


if __name__ == "__main__":
    wp.main(strangers_take_nothing_and_a_player_then_plays)
