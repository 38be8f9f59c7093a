# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole games through two home routers that forward nothing (labs/ice_lab: Linux routers that
drop what comes in unasked, no UPnP, no NAT-PMP, coturn in the internet between them). The
waiting launcher, on a terminal, prints its invitation with its ICE word; the joiner types it,
its TCP attempt reaches nothing, and it prints an answer, which goes back on the waiting
launcher's standard input as a player pastes it. The game then plays to its end through the
hole punched in both routers, each side's end box answered and both launchers ending with 0;
with routers that take a port per destination (symmetric), the same through the TURN relay the
waiting side gives with --turn. Both sides are given the lab's STUN server, and the routers
count anything the homes send elsewhere: nothing may go to a public server."""

import os

import ice_lab
import netplay as net
import router_lab as rl
import wholeprog as wp

STUN = ice_lab.STUN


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


def whole_games_through_ice(t):
    lab = a_lab(t, symmetric=False)
    waited, joined = played_through_ice(t, lab, "punched")
    wp.check("por el servidor TURN" not in waited + joined, "a relay where hole punching reaches")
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
