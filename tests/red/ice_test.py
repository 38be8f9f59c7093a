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
import re
import time

import ice_lab
import netplay as net
import router_lab as rl
import watching as w
import wholeprog as wp

STUN = f"{ice_lab.TURN_SERVER}:{ice_lab.TURN_PORT}"
INVITATION = re.compile(r"que escriba: duplinca-red (--join \S+(?: --code \d{6})? --ice (ice1,w,\S+))\n")
ANSWER = re.compile(r"^(ice1,j,\S+)$", re.M)


def launcher(t, lab, home, args, name, answers=None, env=None):
    """duplinca-red in a home of the lab, its standard input the test's pipe `answers` (where a
    player would paste), the window watcher loaded into its game."""
    env = dict(QT_QPA_GENERIC_PLUGINS=w.PLUGINS, NSSWITCH=net.nsswitch(t), DBUS_SYSTEM_BUS_ADDRESS=net.no_system_bus(t),
               **w.WITH_FACES, **(env or {}))
    command = [os.path.join(t.bin, "duplinca-red"), *args]
    if answers:
        command = ["sh", "-c", 'exec "$0" "$@" <"$ANSWERS"', *command]
        env["ANSWERS"] = answers
    p = wp.Program(t.screen, ["ip", "netns", "exec", lab.ns[home], *command], None, name, env_extra=env)
    t.started.append(p)
    return p


def answers_pipe(t, name):
    """A pipe the test writes the answer into, open at both ends so that the launcher's shell
    opens it at once."""
    path = os.path.join(t.screen.artifacts, f"{name}.answers")
    os.mkfifo(path)
    return path, os.open(path, os.O_RDWR)


def played_through_ice(t, lab, tag, create=(), env=None):
    pipe, answers = answers_pipe(t, tag)
    a = launcher(t, lab, "ha", ["--create", "--stun", STUN, *create], f"{tag}-waits", answers=pipe, env=env)
    invitation = wp.wait_for(f"the invitation's ICE line (said: {net.output(a)!r})",
                             lambda: INVITATION.search(net.output(a)), timeout=30)
    b = launcher(t, lab, "hb", [*invitation.group(1).split(), "--stun", STUN, "--zelpo"], f"{tag}-joins")
    answer = wp.wait_for(f"the joiner's answer (said: {net.output(b)!r})", lambda: ANSWER.search(net.output(b)),
                         timeout=40).group(1)
    net.wait_said(b, "Se busca camino a través de los routers (ICE).")
    os.write(answers, f"Aquí la tienes: {answer}\n".encode())
    net.wait_said(a, "(ICE", timeout=20)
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
