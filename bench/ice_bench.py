# SPDX-License-Identifier: GPL-3.0-or-later
"""ICE through two home routers (tests/labs/ice_lab.py), measured, not tested: the time from
the answer given to the waiting side to both sides connected, and the round trip of one byte
through the connection (a hand-over's word goes one way, half of it), for the direct path
that hole punching finds and for the TURN relay that symmetric routers leave. Needs root.

    sudo /usr/bin/python3 bench/ice_bench.py [build-dir] [--runs N]"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "labs"))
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=5)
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


if __name__ == "__main__":
    main()
