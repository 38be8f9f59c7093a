# SPDX-License-Identifier: GPL-3.0-or-later
"""ICE through two home routers (tests/labs/ice_lab.py), measured, not tested, for the direct
path that hole punching finds and for the TURN relay that symmetric routers leave: with the ICE
room's driver, the time from the answer given to the waiting side to both sides connected, and
the round trip of one byte through the connection (a hand-over's word goes one way: half of
it); with two duplinca-red, the time from the answer pasted on the waiting launcher's
standard input to both game boards shown. Needs root.

    sudo /usr/bin/python3 bench/ice_bench.py [build-dir] [--runs N] [--no-boards]"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("labs", "harness"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", folder))
import ice_lab  # noqa: E402

STUN = f"{ice_lab.TURN_SERVER}:{ice_lab.TURN_PORT}"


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


def boards(build, runs):
    import wholeprog as wp
    os.environ["DUPLINCA_BUILD"] = os.path.abspath(build)
    with wp.Test("bench-ice-boards", screen=(1000, 500)) as t:
        for name, relayed in (("direct (hole punching)", False), ("TURN relay (symmetric NAT)", True)):
            figures = [boards_once(t, relayed, run) for run in range(runs)]
            print(f"{name:<30} answer pasted to both boards: {statistics.median(figures):.0f} ms "
                  f"(median of {runs}: {', '.join(f'{f:.0f}' for f in figures)})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-boards", action="store_true", help="the driver's figures only")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("network namespaces need root")
    driver = os.path.abspath(os.path.join(args.build, "tests", "network", "ice", "ice_driver"))
    print(f"{'path':<30} {'answer to connected (ms)':>26} {'one byte round trip (ms)':>26}")
    for name, relayed in (("direct (hole punching)", False), ("TURN relay (symmetric NAT)", True)):
        started = time.monotonic()
        figures = measure(driver, relayed, args.runs)
        connect = statistics.median(f[0] for f in figures)
        trip = statistics.median(f[1] for f in figures)
        print(f"{name:<30} {connect:>26.1f} {trip:>26.3f}   ({args.runs} runs, {time.monotonic() - started:.0f} s)")
    if not args.no_boards:
        boards(args.build, args.runs)


if __name__ == "__main__":
    main()
