# SPDX-License-Identifier: GPL-3.0-or-later
"""Forty joins through a link that loses a quarter of the packets each way, then forty at 35%
(netlab: nftables on each host's input hook, the segments that carry bytes, greetings and
answers among them): each `duplinca-red --join`
reaches its own waiting `--create`, both greet and the joiner is accepted, however late TCP's
resends bring a greeting. None plays raw, no greeting byte reaches either game (each game's
received text is still empty), and no game shows its lost-link box. Twenty pairs at a time."""

import subprocess

import netlab
import netplay as net
import watching as w
import wholeprog as wp

JOINS = 40
AT_ONCE = 20
LOSSES = (25, 35)  # percent of the packets, each way
JOIN_TIME = 60  # greetings resent again and again, and a join tried again: well within


def pair_joins(t, lab, loss, port):
    """A waiting launcher on host a and one that joins it from host b, on `port`."""
    a = net.launcher(t, "--create", "--address", netlab.ADDRESSES[0], "--port", str(port),
                     name=f"at{loss}-{port}-creates", netns=lab.names[0])
    net.wait_said(a, "Esperando")
    b = net.launcher(t, "--join", f"{netlab.ADDRESSES[0]}:{port}", "--zelpo", name=f"at{loss}-{port}-joins",
                     netns=lab.names[1])
    return a, b


def reached_a_game(t, lab, port, a, b):
    """Greeted both ways and accepted; both games shown, nothing received, no lost link."""
    try:
        net.wait_said(b, "El otro jugador ha aceptado la partida.", timeout=20)
    except AssertionError:
        for name in lab.names:  # what each host's TCP holds of a slow join, for the log
            print(name, subprocess.run(["ip", "netns", "exec", name, "ss", "-tnoie", "-a",
                                        f"( sport = :{port} or dport = :{port} )"],
                                       capture_output=True, text=True, timeout=10).stdout)
        net.wait_said(b, "El otro jugador ha aceptado la partida.", timeout=JOIN_TIME)
    net.wait_said(a, f"Se ha unido {netlab.ADDRESSES[1]} (Zelpo 1.00).", timeout=10)
    raw = f"Conectado con {netlab.ADDRESSES[0]}."
    wp.check(raw not in net.output(b).splitlines(), f"{b.name} played raw: {net.output(b)}")
    for side in (a, b):
        shown = w.wait_state(side, "its game shown", lambda s: True, timeout=30)
        wp.check(all(s.label3 == b"" for s in w.states(side)), f"{side.name}'s game received {w.states(side)}")
        wp.check(net.LOST not in net.output(side), f"{side.name}'s game lost its link: {net.output(side)}")
        wp.check(shown is not None, side.name)


def joins_through_a_lossy_link(t):
    lab = netlab.Lab(t, "rj")
    port = 5600
    for loss in LOSSES:
        lab.lose(loss)  # the loss before, and its counts, replaced
        tried_again = waited_long = 0
        for _ in range(JOINS // AT_ONCE):
            pairs = [pair_joins(t, lab, loss, port + i) for i in range(AT_ONCE)]
            port += AT_ONCE
            for i, (a, b) in enumerate(pairs):
                reached_a_game(t, lab, port - AT_ONCE + i, a, b)
            for a, b in pairs:
                tried_again += "se vuelve a intentar" in net.output(b)
                waited_long += "aún no ha respondido" in net.output(b)
                b.stop()
                a.stop()
        print(f"at {loss}%: {JOINS} joins reached their games; {tried_again} tried again, "
              f"{waited_long} waited more than 6 s for the greeting; {lab.dropped()} packets dropped")
        wp.check(lab.dropped() > 0, "the link lost nothing")


if __name__ == "__main__":
    wp.main(joins_through_a_lossy_link)
