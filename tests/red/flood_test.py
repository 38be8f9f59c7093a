# SPDX-License-Identifier: GPL-3.0-or-later
"""Floods keep no friend out: inside a network namespace of the test's own, a launcher waits on
its loopback with a code while 200 connections from one address send a byte of a greeting a
second, each opened again as soon as it is closed, and 50 addresses of 50 networks greet with
wrong codes, four connections at a time each (attackers.py). A joiner with the right code,
typed in small letters without its dash, gets in and plays: at once, or within the 10 s of an
address's turn when his address shares its place in the game's table with a guesser's (about
one game in 300 with these 50). Over the flood the waiting launcher used a bounded share of a
core (a wide margin: it took 71% before its slots and its rate were bounded); connections
refused for want of a slot were told "lleno", the guessers' greetings were all answered, and
none of them was told of as a stranger (the flood's slow connections may be, or be pushed out
of their slots by newcomers first)."""

import time

import attackers
import netplay as net
import watching as w
import wholeprog as wp

CODE = "K7QM-X4RP"
PORT = 5600
FLOOD = "127.0.2.1"
GUESSERS = [f"127.3.{k}.1" for k in range(1, 51)]  # 50 networks
SECONDS = 32  # the attackers' run: the flood full, measured, then the friend among it
MOST_CPU = 0.5  # of a core: a busy loop takes all of one
GETS_IN_WITHIN = 14  # seconds: an address's turn, 10 s, and the joiner's start on a busy machine


def a_friend_gets_in_through_a_flood(t):
    ns = net.namespaces(t, "fl")
    netns = ns.names[0]
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(PORT), "--code", CODE, name="waits",
                     netns=netns)
    net.wait_said(a, f"Quien se una ha de dar el código de la partida, {CODE}.")
    swarm = attackers.Swarm(t, netns, "flood", target=["127.0.0.1", PORT], seconds=SECONDS,
                            flood=dict(source=FLOOD, connections=200),
                            guessers=dict(sources=GUESSERS, per_source=4))
    time.sleep(8)  # the flood at full strength, the game's first guesses spent
    before, since = w.cpu_seconds(a.pid), time.monotonic()
    time.sleep(12)
    share = (w.cpu_seconds(a.pid) - before) / (time.monotonic() - since)

    joins_at = time.monotonic() - swarm.started
    b = net.launcher(t, "--join", f"127.0.0.1:{PORT}", "--code", "k7qmx4rp", "--zelpo", name="joins", netns=netns)
    net.wait_said(a, "Se ha unido 127.0.0.1 (Zelpo 1.00).", timeout=GETS_IN_WITHIN)
    took = time.monotonic() - swarm.started - joins_at
    heard = swarm.result()
    counts = heard["counts"]
    print(f"the waiting launcher used {share:.0%} of a core over the flood; the friend got in after {took:.1f} s; "
          f"the attackers heard {counts}")
    if share >= MOST_CPU:
        wp.fail(f"the waiting launcher used {share:.0%} of a core over the flood")
    if counts.get("flood lleno", 0) < 1000:
        wp.fail(f"the flood was not refused as full: {counts}")
    guessed = [e for e in heard["events"] if e[1] == "guesser" and e[0] < joins_at]
    outcomes = {e[2] for e in guessed}
    if "codigo" not in outcomes or not outcomes <= {"codigo", "lleno", "closed", "stranger"}:
        wp.fail(f"the guessers were not all answered before the friend came: {sorted(outcomes)}")
    if outcomes & {"closed", "stranger"}:
        wp.fail(f"guessers closed without an answer: {counts}")
    strangers = [line for line in net.output(a).splitlines() if "no era" in line and "127.3." in line]
    if strangers:
        wp.fail(f"guessers told of as strangers: {strangers}")
    net.joined_then_left(t, a, b, peer="127.0.0.1")
    if net.output(a).count("Se ha unido") != 1:
        wp.fail(net.output(a))


if __name__ == "__main__":
    wp.main(a_friend_gets_in_through_a_flood)
