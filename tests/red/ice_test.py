# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole games through two home routers that forward nothing (labs/ice_lab: Linux routers that
drop what comes in unasked, no UPnP, no NAT-PMP, coturn in the internet between them). The
waiting launcher, on a terminal, prints its invitation with its ICE word; the joiner types it,
its TCP attempt reaches nothing, and it prints an answer, which goes back on the waiting
launcher's standard input as a player pastes it. The game then plays to its end through the
hole punched in both routers, each side's end box answered and both launchers ending with 0;
with routers that take a port per destination (symmetric), the same through the TURN relay the
waiting side gives with --turn. Both sides are given the lab's STUN server, and the routers
count anything the homes send elsewhere: nothing may go to a public server. Then, in the same
lab, both sides are given a STUN server where nothing answers: each says so, the waiting side
draws no code and goes on waiting by TCP, and the joiner, its answer only its home's own
address, gives up when no path comes and says why."""

import os
import subprocess
import time

import ice_lab
import netplay as net
import router_lab as rl
import wholeprog as wp

STUN = ice_lab.STUN
UNANSWERED = f"{ice_lab.NOBODY}:{ice_lab.TURN_PORT}"
PATIENCE = 30  # the joiner's, in seconds (the hook's least), instead of a quarter of an hour


def played_through_ice(t, lab, tag, create=(), env=None):
    a, b, answers, _ = ice_lab.launchers_joined(t, lab, tag, ("--stun", STUN, *create), ("--stun", STUN), env)
    net.wait_said(a, "Se ha unido ", timeout=20)
    home, outside = rl.home_takes_every_pair(t, a, b)
    home.ended_with(outside)
    os.close(answers)
    return net.output(a), net.output(b)


def a_lab(t, symmetric):
    lab = ice_lab.IceLab(t.screen.artifacts, tag="ig" if symmetric else "id")
    t.started.append(lab)
    lab.start(symmetric=symmetric, turn=True)
    return lab


def listening(lab, home, port):
    shown = subprocess.run(["ip", "netns", "exec", lab.ns[home], "ss", "-Hltn", f"sport = :{port}"],
                           capture_output=True, text=True, timeout=10, check=True).stdout
    return bool(shown.strip())


def no_stun_server_answers(t, lab):
    """The lab's routers let hole punching through, but neither side learns its router's
    outside address, so neither word holds one and no path can come."""
    a, b, answers, given = ice_lab.launchers_joined(t, lab, "unanswered", ("--stun", UNANSWERED),
                                                    ("--stun", UNANSWERED),
                                                    {"DUPLINCA_RED_ICE_PATIENCE_SECONDS": str(PATIENCE)})
    told = f"Ningún servidor STUN ha contestado ({UNANSWERED}): por ICE solo se llegará desde esta misma red."
    for p in (a, b):
        wp.check(told in net.output(p), f"{p.name} did not say that no STUN server answered: {net.output(p)!r}")
    invitation = ice_lab.INVITATION.search(net.output(a))
    wp.check("--code" not in invitation.group(1), f"a code drawn though no server outside answered: {invitation[0]!r}")
    answer = ice_lab.ANSWER.search(net.output(b)).group(1)
    wp.check(all(c.startswith("h-") for c in answer.split(",")[4:]), f"more than the home's own address: {answer}")
    # The waiting side gives the answer its half minute, then goes on waiting by TCP, with a
    # new word for another answer.
    net.wait_said(a, "Se prepara una invitación nueva.", timeout=50)
    wp.wait_for("a new invitation", lambda: len(ice_lab.INVITATION.findall(net.output(a))) == 2, timeout=20)
    again = ice_lab.INVITATION.findall(net.output(a))
    wp.check(again[0][1] != again[1][1], "the spent word offered again")
    port = invitation.group(1).split()[1].rsplit(":", 1)[1]
    wp.check(a.running() and listening(lab, "ha", port), "the waiting side stopped waiting by TCP")
    # The joiner gives up within its patience, counted from its gathering, and says why.
    b.ends_with(1, timeout=PATIENCE + 20 - (time.monotonic() - given))
    for p in (a, b):  # the reason is the servers', not the routers' ports
        said = net.output(p)
        wp.check("ningún servidor STUN ni TURN ha contestado a ninguno de los dos" in said and "--turn" not in said,
                 f"{p.name} gave another reason: {said!r}")
    wp.check(a.running() and "Se ha unido" not in net.output(a), "the waiting side did not go on waiting")
    a.stop()
    os.close(answers)


def whole_games_through_ice(t):
    lab = a_lab(t, symmetric=False)
    waited, joined = played_through_ice(t, lab, "punched")
    wp.check("por el servidor TURN" not in waited + joined, "a relay where hole punching reaches")
    no_stun_server_answers(t, lab)
    wp.check(lab.sent_elsewhere() == 0, f"{lab.sent_elsewhere()} packets left the homes for servers outside the lab")
    lab.stop()

    lab = a_lab(t, symmetric=True)
    relay = ("--turn", f"{ice_lab.TURN_USER}@{STUN}")
    waited, _ = played_through_ice(t, lab, "relayed", relay, env={"DUPLINCA_RED_TURN_PASSWORD": ice_lab.TURN_PASSWORD})
    wp.check("(ICE, por el servidor TURN)" in waited, f"not through the relay: {waited!r}")
    wp.check(lab.sent_elsewhere() == 0, f"{lab.sent_elsewhere()} packets left the homes for servers outside the lab")
    wp.check(ice_lab.TURN_PASSWORD not in waited, "the relay's password shown")


if __name__ == "__main__":
    wp.main(whole_games_through_ice, screen=(1000, 500))
