# SPDX-License-Identifier: GPL-3.0-or-later
"""duplinca-red behind a router whose UPnP device answers the search and then sends its
description one byte a second, never its end (router_lab's hostile device), while the router's
NAT-PMP (miniupnpd) answers: NAT-PMP, asked side by side, maps the port within moments, and
Ctrl+C, SIGTERM, Escape in the dialog and the end of a whole game played from outside each end
the launcher within a second of it, its mapping removed, while the description still trickles."""

import os
import signal
import time

import netplay as net
import router_lab as rl
import watching as w
import wholeprog as wp

ENV = {"DUPLINCA_RED_LEASE_SECONDS": str(rl.LEASE)}


def upnp_under_way(lab, program, asked, port, way_in):
    """The way in said by NAT-PMP, mapped, and this launcher's UPnP asking for the description."""
    net.wait_said(program, way_in, timeout=4)
    wp.wait_for("the launcher to ask for the slow description", lambda: lab.descriptions_asked() > asked, timeout=8)
    wp.check(lab.mapped(port), f"the router does not forward {port}")


def ends_within_a_second(lab, program, port, what, end):
    started = time.monotonic()
    end()
    status = program.wait(5)
    took = time.monotonic() - started
    wp.check(took <= 1.0, f"{what}: the launcher ended {took:.2f} s after, with UPnP still trickling")
    wp.check(status not in (-signal.SIGSEGV, -signal.SIGABRT, -signal.SIGBUS),
             f"{what}: the launcher crashed on its way out ({status}): {net.output(program)}")
    wp.wait_for(f"the mapping of {port} gone after {what}", lambda: not lab.mapped(port), timeout=1)


def waiting(t, lab, port, name, env=None):
    asked = lab.descriptions_asked()
    program = net.launcher(t, "--create", "--port", str(port), name=name, netns=lab.home,
                           env_extra=dict(ENV, **(env or {})))
    net.wait_said(program, "Esperando")
    upnp_under_way(lab, program, asked, port, f"Desde internet: {rl.ROUTER_WAN}:{port} (el router lo abrió por NAT-PMP).")
    return program


def from_the_terminal(t, lab):
    for port, name, signo in ((5620, "ctrl-c", signal.SIGINT), (5621, "sigterm", signal.SIGTERM)):
        program = waiting(t, lab, port, name)
        ends_within_a_second(lab, program, port, name, lambda: os.kill(program.pid, signo))


def from_the_dialog(t, lab):
    """Escape goes back a page, and from the first closes the dialog and ends the launcher."""
    asked = lab.descriptions_asked()
    program = net.launcher(t, name="dialog", netns=lab.home, env_extra=ENV)
    dialog = net.dialog_of(t, program, 10)
    net.press(t, dialog, "alt+c")
    upnp_under_way(lab, program, asked, 5600,
                   f"Desde internet: {rl.ROUTER_WAN}, puerto 5600 (abierto en el router por NAT-PMP).")
    t.screen.keys(dialog, "Escape")
    net.wait_said(program, "Desde internet", timeout=1)  # told already; the page is back at the first
    time.sleep(0.3)
    ends_within_a_second(lab, program, 5600, "Escape", lambda: t.screen.keys(dialog, "Escape"))


def at_the_game_end(t, lab):
    """A host outside joins by NAT-PMP's mapping, with the code the terminal said, and loses a
    whole game to the home: once the home's end box is answered, its launcher ends within a
    second."""
    home = waiting(t, lab, 5622, "game-home", w.WITH_FACES)
    outside = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:5622", "--code", net.said_code(home), name="game-outside",
                           netns=lab.outside, env_extra=w.WITH_FACES)
    net.wait_said(home, f"Se ha unido {rl.OUTSIDE}")
    winner, _ = rl.home_takes_every_pair(t, home, outside)
    box = winner.screen.window("Fin del juego", winner.pid, timeout=30)
    ends_within_a_second(lab, home, 5622, "the game's end", lambda: winner.screen.keys(box, "Return"))


def a_launcher_behind_a_hostile_upnp_device(t):
    lab = rl.RouterLab(t, "ho")
    lab.start(upnp=False)
    lab.hostile()
    from_the_terminal(t, lab)
    from_the_dialog(t, lab)
    at_the_game_end(t, lab)


if __name__ == "__main__":
    wp.main(a_launcher_behind_a_hostile_upnp_device, screen=(1000, 500))
