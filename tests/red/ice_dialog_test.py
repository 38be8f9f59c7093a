# SPDX-License-Identifier: GPL-3.0-or-later
"""The dialog's way through two home routers that forward nothing (labs/ice_lab: Linux routers
that drop what comes in unasked, no UPnP, no NAT-PMP, coturn's STUN in the internet between
them), driven with keys as players would, each launcher started with no mode and the lab's STUN
server (--stun). The waiting page's invitation, copied with its button, carries the ICE word
and the game's code; pasted whole on the other's join page, its TCP attempt reaches nothing,
the answer the page shows is copied with its button and pasted into the waiting page's answer
field, Return there looks for the path, the peer arrives through it, is played with, and the
game is played to its end. The routers count anything the homes send elsewhere: nothing may go
to a public server."""

import re

import ice_lab
import netplay as net
import router_lab as rl
import wholeprog as wp

STUN = ice_lab.STUN
INVITATION = re.compile(r"Escribe: duplinca-red --join 192\.0\.2\.2:5600 --code ([A-Z0-9]{4}-[A-Z0-9]{4}) "
                        r"--ice ice1,w,\S+\n")
ANSWER = re.compile(r"Respuesta copiada: pégala en un mensaje al otro jugador\.\n(ice1,j,\S+)\n")


def paste_into(t, window, focus_key):
    """The clipboard pasted where an access key takes the focus, as a player pastes from a chat."""
    window.focus()
    t.screen.keys(window, focus_key)
    t.screen.keys(window, "ctrl+a", "ctrl+v")


def the_dialogs_meet_through_ice(t):
    lab = ice_lab.IceLab(t.screen.artifacts, tag="dg")
    t.started.append(lab)
    lab.start(symmetric=False, turn=True)  # coturn is the lab's STUN server

    a = ice_lab.launcher(t, lab, "ha", ["--stun", STUN], "waits")
    a_dialog = net.dialog_of(t, a, 10)
    net.press(t, a_dialog, "alt+c")
    net.wait_said(a, "pégala en «Respuesta del otro jugador» y pulsa Intro.", timeout=30)
    net.press(t, a_dialog, "alt+o")
    code = wp.wait_for(f"the invitation copied (said: {net.output(a)!r})", lambda: INVITATION.search(net.output(a)))[1]

    b = ice_lab.launcher(t, lab, "hb", ["--stun", STUN], "joins")
    b_dialog = net.dialog_of(t, b, 560)
    net.press(t, b_dialog, "alt+z")
    net.press(t, b_dialog, "alt+u")
    paste_into(t, b_dialog, "alt+o")
    net.wait_said(b, "La invitación lleva la palabra ICE de la partida")
    t.screen.keys(b_dialog, "Return")
    net.wait_said(b, "Se busca camino a través de los routers (ICE).", timeout=30)
    net.wait_said(b, "Envía esta respuesta al otro jugador", timeout=30)
    net.press(t, b_dialog, "alt+c")
    wp.wait_for(f"the answer copied (said: {net.output(b)!r})", lambda: ANSWER.search(net.output(b)))

    paste_into(t, a_dialog, "alt+e")
    t.screen.keys(a_dialog, "Return")  # in the answer's field: the answer used
    net.wait_said(a, "Buscando camino hasta el otro ordenador por ICE...")
    arrived = re.compile(r"Se ha unido (\S+) \(ICE\) \(Zelpo 1\.00\)\. ¿Jugar con este jugador\?")
    peer = wp.wait_for(f"the peer through ICE (said: {net.output(a)!r})", lambda: arrived.search(net.output(a)),
                       timeout=40)[1]
    wp.check(peer == ice_lab.HOMES["b"][2], f"the peer came from {peer}, not home b's router")
    net.press(t, a_dialog, "alt+j")
    net.wait_said(b, "El otro jugador ha aceptado la partida.")

    home, outside = rl.home_takes_every_pair(t, a, b)
    home.ended_with(outside)
    wp.check(net.said_code(a) == code, "the invitation's code is not the one the waiting page asks for")
    wp.check(lab.sent_elsewhere() == 0, f"{lab.sent_elsewhere()} packets left the homes for servers outside the lab")


if __name__ == "__main__":
    wp.main(the_dialogs_meet_through_ice, screen=(1100, 700))
