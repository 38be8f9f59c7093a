# SPDX-License-Identifier: GPL-3.0-or-later
"""ICE through two home routers that forward nothing (tests/labs/ice_lab.py), the ICE room's
driver run in each home: with routers that keep a port per home socket, hole punching with
the lab's STUN server (coturn) finds a direct path; with routers that take a port per
destination (symmetric), only the TURN relay gets through, and without it the waiting side
gives up and says why;
a path cut mid-connection is noticed within a minute (consent freshness); with no STUN server
answering, both sides say so. Every run passes --stun with the lab's own
server, and the routers count (and drop) anything the homes send elsewhere: it must be nothing.
    ice_lab_test.py ICE_DRIVER"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ice_lab  # noqa: E402

SKIP = 77
STUN = f"{ice_lab.TURN_SERVER}:{ice_lab.TURN_PORT}"


Failure = ice_lab.LabError
Driver, pair, exchange_words = ice_lab.Driver, ice_lab.pair, ice_lab.exchange_words


def play_through(waiting, joining):
    for d in (waiting, joining):
        if d.expect("carried") != "":
            raise Failure(f"{d.name}: bytes not carried whole")
    latency = float(waiting.expect("latency"))
    waiting.expect("closed")
    joining.expect("ended")
    for d in (waiting, joining):
        if d.wait() != 0:
            raise Failure(f"{d.name}: ended with status {d.process.returncode}")
    return latency


def hole_punching(lab):
    lab.start(symmetric=False, turn=True)
    waiting, joining = pair(lab, ("--stun", STUN), ("--stun", STUN))
    for d in (waiting, joining):
        if d.expect("stun") != STUN:
            raise Failure(f"{d.name}: the STUN server did not answer")
    (at_waiting, at_joining), took = exchange_words(waiting, joining)
    for path in (at_waiting, at_joining):
        if not path.endswith("\tdirect") or not path.startswith("198.51.100."):
            raise Failure(f"not a direct path through the routers' outside addresses: {path}")
    latency = play_through(waiting, joining)
    print(f"hole punching: connected {took:.2f} s after the answer, round trip {latency:.2f} ms")


def symmetric_needs_the_relay(lab):
    lab.start(symmetric=True, turn=True)
    env = {"DUPLINCA_RED_TURN_PASSWORD": ice_lab.TURN_PASSWORD}
    relay = f"{ice_lab.TURN_USER}@{STUN}"
    waiting, joining = pair(lab, ("--stun", STUN, "--turn", relay), ("--stun", STUN), env=env)
    if waiting.expect("relay") != "yes":
        raise Failure("the TURN relay gave the waiting side no address")
    (at_waiting, at_joining), took = exchange_words(waiting, joining)
    if not at_waiting.endswith("\trelayed") or not at_joining.endswith("\trelayed"):
        raise Failure(f"not through the relay: {at_waiting} / {at_joining}")
    latency = play_through(waiting, joining)
    print(f"symmetric routers, relay: connected {took:.2f} s after the answer, round trip {latency:.2f} ms")
    # Without the relay nothing gets through, and the waiting side says so within its bound.
    waiting, joining = pair(lab, ("--stun", STUN), ("--stun", STUN))
    joining.give(waiting.expect("offer"))
    answer = joining.expect("offer")
    waiting.give(answer)
    why = waiting.expect("failed", within=60)
    if "TURN" not in why:
        raise Failure(f"the waiting side's reason does not point to a relay: {why}")
    joining.process.stdin.close()


def a_cut_path_is_noticed(lab):
    """The joiner's home gone from the internet mid-connection (its router drops everything):
    the waiting side's socket ends, as a TCP peer whose machine is gone is noticed."""
    lab.start(symmetric=False, turn=True)
    waiting, joining = pair(lab, ("--stun", STUN), ("--stun", STUN), env={"ICE_DRIVER_HOLD": "1"})
    exchange_words(waiting, joining, answer_delay=1.0)
    waiting.expect("holding")
    ice_lab.run("ip", "netns", "exec", lab.ns["rb"], "nft", "insert", "rule", "inet", "home", "forward", "drop")
    after = float(waiting.expect("lost", within=60))
    print(f"a cut path: noticed after {after:.1f} s")


def no_stun_server(lab):
    lab.start(symmetric=False, turn=False)
    waiting, joining = pair(lab, ("--stun", f"{ice_lab.NOBODY}:{ice_lab.TURN_PORT}"),
                            ("--stun", f"{ice_lab.NOBODY}:{ice_lab.TURN_PORT}"))
    for d in (waiting, joining):
        if d.expect("stun", within=40) != "none":
            raise Failure(f"{d.name}: a STUN server answered where none is")
        d.expect("offer")  # still its own addresses, for a peer at home
        d.process.stdin.close()


def main():
    if os.geteuid() != 0:
        print("network namespaces need root: skipped")
        return SKIP
    driver = os.path.abspath(sys.argv[1])
    failures = []
    cases = (hole_punching, symmetric_needs_the_relay, a_cut_path_is_noticed, no_stun_server)
    for case in cases:
        logs = tempfile.mkdtemp(prefix=f"duplinca-ice-{case.__name__}-")
        lab = ice_lab.IceLab(logs)
        lab.driver, lab.runs = driver, 0
        try:
            case(lab)
            if lab.sent_elsewhere() != 0:
                raise Failure(f"{lab.sent_elsewhere()} packets left the homes for addresses outside the lab")
            print(f"{case.__name__}: passed")
        except ice_lab.LabError as e:
            failures.append(f"{case.__name__}: {e} (logs in {logs})")
            print(f"{case.__name__}: FAILED: {e} (logs in {logs})")
        finally:
            lab.stop()
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
