# SPDX-License-Identifier: GPL-3.0-or-later
"""A scanner takes no game: inside a network namespace of the test's own, a launcher waits on
an address the internet may reach (a documentation address on the namespace's loopback, which
the labs count as the internet's), so it draws a code and says it. A scanner rotating through
300 /64s of one /48 (two /56s: one holds only 256) guesses codes counting up through the
alphabet, 64 at a time, as fast as it is answered (attackers.py). A friend with the code the
terminal said gets in within 10 s while it goes on. Until then the scanner got fewer wrong codes
answered than its network's bound allows in that time (12 at once, then one each 2 s), and the
game never.

The bound is a rate: a run of forty seconds at full speed meets it as ten minutes would, each
further minute adding its 30 guesses (the unit tests run ten simulated minutes, and an hour of
a hundred times the rate seen from many addresses); ten idle minutes have no place in CI."""

import subprocess
import time

import attackers
import netplay as net
import wholeprog as wp

WAITS_ON = "2001:db8:ffff::1"
SCANNER = [f"2001:db8:c:{0x3500 + i:x}::1" for i in range(300)]
PORT = 5600
SCAN_SECONDS = 40
NETWORK_BOUND = (12, 2.0)  # at once, then one each this many seconds


def addresses_on_the_loopback(netns, addresses):
    batch = "".join(f"addr add {a}/128 dev lo nodad\n" for a in addresses)
    subprocess.run(["ip", "-n", netns, "-batch", "-"], input=batch.encode(), check=True, capture_output=True,
                   timeout=30)


def a_scanner_never_takes_the_game(t):
    ns = net.namespaces(t, "sc")
    netns = ns.names[0]
    addresses_on_the_loopback(netns, [WAITS_ON] + SCANNER)
    a = net.launcher(t, "--create", "--address", WAITS_ON, "--port", str(PORT), name="waits", netns=netns,
                     env_extra={"DUPLINCA_RED_TEST_INTERNET": "1"})
    code = net.said_code(a)
    swarm = attackers.Swarm(t, netns, "scanner", target=[WAITS_ON, PORT], seconds=SCAN_SECONDS + 8,
                            scanner=dict(sources=SCANNER, in_flight=64))
    time.sleep(SCAN_SECONDS)
    joins_at = time.monotonic() - swarm.started
    b = net.launcher(t, "--join", f"[{WAITS_ON}]:{PORT}", "--code", code, name="joins", netns=netns)
    net.wait_said(a, f"Se ha unido {WAITS_ON} (Duplinca 1.00).", timeout=10)
    heard = swarm.result()
    answered = [e for e in heard["events"] if e[2] == "codigo" and e[0] < joins_at]
    bound = NETWORK_BOUND[0] + joins_at / NETWORK_BOUND[1] + 1
    print(f"{heard['guesses']} guesses in {joins_at:.0f} s, {len(answered)} answered (bound {bound:.0f}): "
          f"{heard['counts']}")
    if len(answered) > bound:
        wp.fail(f"{len(answered)} wrong codes answered in {joins_at:.0f} s, more than the bound's {bound:.0f}")
    if len(answered) < NETWORK_BOUND[0] or len({e[3] for e in answered}) < 10:
        wp.fail(f"the scanner was hardly answered, from hardly any address: {len(answered)}")
    if heard["counts"].get("scanner acepta") or net.output(a).count("Se ha unido") != 1:
        wp.fail(f"the scanner took the game: {heard['counts']} {net.output(a)!r}")
    net.joined_then_left(t, a, b, peer=WAITS_ON)


if __name__ == "__main__":
    wp.main(a_scanner_never_takes_the_game)
