# SPDX-License-Identifier: GPL-3.0-or-later
"""An older duplinca-red joining a waiting game, simulated as it behaves: it greets only once it
has heard the greeting, and when that came too late for it (three and a half seconds), its
launcher plays raw, and its game's first word, "Empezado" once its player presses start, comes
in place of a greeting. The waiting launcher names it as an older one that must be updated, not
as a stranger, and waits on; the next older one greets in time, plays, and is shown as older.
Inside a network namespace of the test's own, on its loopback."""

import socket

import netplay as net
import wholeprog as wp

PORT = 5600
OLDER_GREETING = b"duplinca-red/1 1.00 Zelpo\n"  # without rev=2, as launchers of before said it


def older_joiner(netns):
    with net.inside(netns):
        s = socket.socket()
    s.settimeout(10)
    s.connect(("127.0.0.1", PORT))
    return s


def older_launchers_are_named_as_such(t):
    ns = net.namespaces(t, "ro")
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(PORT), name="waits", netns=ns.names[0])
    net.wait_said(a, "Esperando")

    raw = older_joiner(ns.names[0])
    raw.sendall(b"Empezado")  # took the game for a bridge: its game's first word
    wp.check(net.until_closed(raw, 5) == net.greeting("Duplinca"), "the raw one was not closed at once")
    net.wait_said(a, "Se ha cerrado una conexión de 127.0.0.1 que jugaba sin saludo: un duplinca-red anterior, que "
                     "debe actualizarse, o uno unido con --raw; se sigue esperando.")
    wp.check("no era de otro duplinca-red" not in net.output(a), net.output(a))

    greets = older_joiner(ns.names[0])
    heard = b""
    while not heard.endswith(b"\n"):
        heard += greets.recv(64)
    wp.check(heard == net.greeting("Duplinca"), heard)
    greets.sendall(OLDER_GREETING)
    wp.check(greets.recv(7) == net.ACCEPTED, "the older one that greets is not accepted")
    net.wait_said(a, "Se ha unido 127.0.0.1 (Zelpo 1.00, un duplinca-red anterior que debe actualizarse).")
    greets.close()


if __name__ == "__main__":
    wp.main(older_launchers_are_named_as_such)
