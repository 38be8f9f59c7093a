# SPDX-License-Identifier: GPL-3.0-or-later
"""ICE through two home routers (tests/labs/ice_lab.py), measured, not tested, for the direct
path that hole punching finds and for the TURN relay that symmetric routers leave: with the ICE
room's driver, the time from the answer given to the waiting side to both sides connected, and
the round trip of one byte through the connection (a hand-over's word goes one way: half of
it); with two duplinca-red, the time from the answer pasted on the waiting launcher's
standard input to both game boards shown.

Then the hand-over between two duplinca-red playing a game, each side missing in turn: from
the moment a board's miss count ends and its first "Continua" leaves its computer (seen on the
home's link by a packet socket, at the kernel's time of the packet: the board's own step from
its count to the line is the same whatever the way) to the moment the other board enables its
first card back (the dialog probe's report from inside that game), over several misses. The
watcher's reports, five a second, are too coarse for either end. It is measured three ways,
with the lab holding back what crosses home b's internet link (--delay, each way; every way
between the homes crosses it once each way): by TCP, home a's router forwarding the game's
port as a player sets by hand; by ICE through the holes punched; and by ICE through the TURN
relay, between routers that take a port per destination. The relay sits beside the routers
here, so what it adds is its own work and its hop, not the longer way a distant relay takes.
Needs root.

    sudo /usr/bin/python3 bench/ice_bench.py [build-dir] [--runs N] [--hand-overs N] [--delay MS]
                                             [--no-driver] [--no-boards] [--no-hand-overs]"""

import argparse
import os
import re
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("labs", "harness"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", folder))
import ice_lab  # noqa: E402

STUN = f"{ice_lab.TURN_SERVER}:{ice_lab.TURN_PORT}"
TCP_PORT = 5600  # the game's own, which home a's router forwards for the TCP way


def one_run(lab, relayed):
    lab.runs += 1
    relay = ("--turn", f"{ice_lab.TURN_USER}@{STUN}") if relayed else ()
    env = {"DUPLINCA_RED_TURN_PASSWORD": ice_lab.TURN_PASSWORD}
    waiting, joining = ice_lab.pair(lab, ("--stun", STUN, *relay), ("--stun", STUN), env=env)
    _, took = ice_lab.exchange_words(waiting, joining, answer_delay=2.0)
    joining.expect("carried")
    latency = float(waiting.expect("latency"))
    joining.expect("ended")
    for d in (waiting, joining):
        d.wait()
    return took * 1000, latency


def measure(driver, relayed, runs):
    logs = tempfile.mkdtemp(prefix="duplinca-ice-bench-")
    lab = ice_lab.IceLab(logs, tag="ib")
    lab.driver, lab.runs = driver, 0
    try:
        lab.start(symmetric=relayed, turn=True)
        return [one_run(lab, relayed) for _ in range(runs)]
    finally:
        lab.stop()


def first_board(program, since):
    """When the launcher's game board first showed after `since`: its watcher's first report."""
    import netplay as net
    for line in net.output(program).splitlines():
        if line.startswith("watch: "):
            shown = float(line.split("\t")[0].split()[1])
            if shown >= since:
                return shown
    return None


def boards_once(t, relayed, run):
    import wholeprog as wp
    lab = ice_lab.IceLab(t.screen.artifacts, tag="bb")
    t.started.append(lab)
    try:
        lab.start(symmetric=relayed, turn=True)
        relay = ("--turn", f"{ice_lab.TURN_USER}@{STUN}") if relayed else ()
        a, b, answers, given = ice_lab.launchers_joined(t, lab, f"{'relay' if relayed else 'direct'}{run}",
                                                        ("--stun", STUN, *relay), ("--stun", STUN),
                                                        {"DUPLINCA_RED_TURN_PASSWORD": ice_lab.TURN_PASSWORD})
        shown = [wp.wait_for("a board", lambda p=p: first_board(p, given), timeout=30) for p in (a, b)]
        for p in (a, b):
            p.stop()
        os.close(answers)
        return (max(shown) - given) * 1000
    finally:
        lab.stop()


def boards(t, runs):
    for name, relayed in (("direct (hole punching)", False), ("TURN relay (symmetric NAT)", True)):
        figures = [boards_once(t, relayed, run) for run in range(runs)]
        print(f"{name:<30} answer pasted to both boards: {statistics.median(figures):.0f} ms "
              f"(median of {runs}: {', '.join(f'{f:.0f}' for f in figures)})")


# Inside a home: the moment each packet that carries "Continua" leaves the home's computer, on
# CLOCK_MONOTONIC, from the kernel's own time of the packet. The game's bytes cross TCP, ICE's
# pseudo-TCP and the relay's framing in the clear.
SNIFF = r"""
import socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.setsockopt(socket.SOL_SOCKET, 35, 1)  # SO_TIMESTAMPNS
s.bind((sys.argv[1], 0))
while True:
    data, ancillary, _, address = s.recvmsg(65536, 64)
    if address[2] != socket.PACKET_OUTGOING or b"Continua" not in data:
        continue
    seconds, nanoseconds = struct.unpack("qq", ancillary[0][2][:16])
    print(f"{seconds + nanoseconds / 1e9 - time.time() + time.monotonic():.6f}", flush=True)
"""
PLUGINS = "duplincaprobe:enables,duplincawatch"  # the moment a card back is enabled, and the board's state


def sniff(lab, side, way):
    name = f"sniff-{way}-{side}"
    lab.daemon(name, "h" + side, ["/usr/bin/python3", "-c", SNIFF, f"{lab.tag}{side}lh"], ice_lab.QUIET_CONSOLE)
    return name


def after(times, since):
    return next((x for x in times if x >= since), None)


def hand_over(lab, giver, taker):
    """The giver misses; from its first "Continua" leaving its computer to the taker's first
    card back enabled, in ms."""
    import watching as w
    import wholeprog as wp
    from bench import enabled_times
    clicked = time.monotonic()
    giver.miss()
    w.wait_state(giver.program, "the miss's count", lambda s: s.label1_visible, pid=giver.pid, since=clicked)
    sent = wp.wait_for("the word on the line", lambda: after(
        [float(x) for x in lab.log(giver.sniffer).split()], clicked), timeout=10)
    enabled = wp.wait_for("the other board enabled", lambda: after(enabled_times(taker.program), sent), timeout=10)
    time.sleep(0.4)  # the rest of the 24 "Continua" turn the cards down again: play after them
    return (enabled - sent) * 1000


def joined_by_tcp(t, lab, tag):
    """A game waiting in home a on its own address (no server asked), joined from home b
    through the port home a's router forwards."""
    import netplay as net
    host, _, outside, _ = ice_lab.HOMES["a"]
    env = {"QT_QPA_GENERIC_PLUGINS": PLUGINS}
    a = ice_lab.launcher(t, lab, "ha", ["--create", "--address", host, "--port", str(TCP_PORT)], f"{tag}-waits", env=env)
    net.wait_said(a, "Esperando")
    b = ice_lab.launcher(t, lab, "hb", ["--join", f"{outside}:{TCP_PORT}", "--zelpo"], f"{tag}-joins", env=env)
    return a, b, None


def hand_overs_one_way(t, way, count, delay):
    import netplay as net
    lab = ice_lab.IceLab(t.screen.artifacts, tag="bh")
    t.started.append(lab)
    answers = None
    try:
        lab.start(symmetric=way == "relayed", turn=True, delay=delay, forward=TCP_PORT if way == "tcp" else None)
        if way == "tcp":
            a, b, answers = joined_by_tcp(t, lab, way)
        else:
            relay = ("--turn", f"{ice_lab.TURN_USER}@{STUN}") if way == "relayed" else ()
            a, b, answers, _ = ice_lab.launchers_joined(t, lab, way, ("--stun", STUN, *relay), ("--stun", STUN),
                                                        {"DUPLINCA_RED_TURN_PASSWORD": ice_lab.TURN_PASSWORD,
                                                         "QT_QPA_GENERIC_PLUGINS": PLUGINS})
        net.wait_said(a, "Se ha unido ", timeout=20)
        home, outside = net.Side(t, a, (20, 20)), net.Side(t, b, (480, 20))
        home.sniffer, outside.sniffer = sniff(lab, "a", way), sniff(lab, "b", way)
        home.board.w.click_start()
        outside.wait("Empezado shown", lambda s: s.label3 == b"Empezado")
        outside.board.w.click_start()
        home.unlocked()
        sides = (home, outside)
        figures = [hand_over(lab, sides[k % 2], sides[1 - k % 2]) for k in range(count)]
        if lab.sent_elsewhere() != 0:
            raise ice_lab.LabError(f"{lab.sent_elsewhere()} packets left the homes for servers outside the lab")
        for p in (a, b):
            p.stop()
        return net.output(a), figures
    finally:
        if answers is not None:
            os.close(answers)
        lab.stop()


def hand_overs(t, count, delay):
    from bench import WORD_TIME_MS
    print(f"\nHand-over, the first \"Continua\" leaving the computer to the other board enabled, {delay} ms each "
          f"way on the lab's internet, {count} misses each way:")
    print(f"{'way':<36} {'median':>8} {'least-most':>14} {'beyond the delay and a word':>28}   every one (ms)")
    for name, way, joined in (("TCP, the router's port forwarded", "tcp", "(Zelpo"),
                              ("ICE, hole punching", "punched", "(ICE) (Zelpo"),
                              ("ICE, TURN relay (symmetric NAT)", "relayed", "(ICE, por el servidor TURN) (Zelpo")):
        said, figures = hand_overs_one_way(t, way, count, delay)
        if not re.search(r"Se ha unido \S+ " + re.escape(joined), said):
            raise ice_lab.LabError(f"{name}: not the way meant; the waiting side said {said!r}")
        median = statistics.median(figures)
        print(f"{name:<36} {median:>8.1f} {min(figures):>6.1f}-{max(figures):<7.1f} "
              f"{median - delay - WORD_TIME_MS:>28.1f}   {', '.join(f'{f:.1f}' for f in figures)}")
    print(f"(beyond the delay and a word: the median less the lab's {delay} ms and the {WORD_TIME_MS:.2f} ms "
          "that the receiving launcher's pacing gives one word at 9600 baud)")


def driver_figures(build, runs):
    driver = os.path.abspath(os.path.join(build, "tests", "network", "ice", "ice_driver"))
    print(f"{'path':<30} {'answer to connected (ms)':>26} {'one byte round trip (ms)':>26}")
    for name, relayed in (("direct (hole punching)", False), ("TURN relay (symmetric NAT)", True)):
        started = time.monotonic()
        figures = measure(driver, relayed, runs)
        connect = statistics.median(f[0] for f in figures)
        trip = statistics.median(f[1] for f in figures)
        print(f"{name:<30} {connect:>26.1f} {trip:>26.3f}   ({runs} runs, {time.monotonic() - started:.0f} s)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--hand-overs", type=int, default=9, help="misses measured each way")
    parser.add_argument("--delay", type=int, default=20, help="ms each way on the lab's internet, for the hand-overs")
    parser.add_argument("--no-driver", action="store_true", help="without the ICE driver's figures")
    parser.add_argument("--no-boards", action="store_true", help="without the answer-to-boards figures")
    parser.add_argument("--no-hand-overs", action="store_true", help="without the hand-overs' figures")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("network namespaces need root")
    if not args.no_driver:
        driver_figures(args.build, args.runs)
    if args.no_boards and args.no_hand_overs:
        return
    import wholeprog as wp
    os.environ["DUPLINCA_BUILD"] = os.path.abspath(args.build)
    with wp.Test("bench-ice-boards", screen=(1000, 500)) as t:
        if not args.no_boards:
            boards(t, args.runs)
        if not args.no_hand_overs:
            hand_overs(t, args.hand_overs, args.delay)


if __name__ == "__main__":
    main()
