# SPDX-License-Identifier: GPL-3.0-or-later
"""A code whenever the internet may reach the game (router_lab: Debian's miniupnpd in network
namespaces, a private network at home, documentation addresses outside). With no router to
open the port, a launcher waiting at home asks for no code, and a player at home joins as over
a cable. Once the router forwards the port by UPnP, the launcher draws a code and says it with
the way in; from outside, a joiner without a code and one with an older game's six digits are
turned away, said on both sides, while the game waits on; the code as the terminal said it,
typed in small letters without its dash, joins and plays."""

import netplay as net
import router_lab as rl
import wholeprog as wp

PORT = 5620


def waiting_home(t, lab, name):
    program = net.launcher(t, "--create", "--port", str(PORT), name=name, netns=lab.home, env_extra=rl.TEST_INTERNET)
    net.wait_said(program, f"Esperando a otro jugador en el puerto TCP {PORT} ({rl.HOME}")
    return program


def refused(t, lab, a, name, *code):
    """A joiner from outside turned away: it ends with 1, and the waiting side says why."""
    told = net.output(a).count(f"Se ha rechazado a {rl.OUTSIDE}: no ha dado el código de la partida")
    b = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:{PORT}", *code, name=name, netns=lab.outside)
    if b.wait(15) != 1 or "aceptado" in net.output(b):
        wp.fail(f"{name} was not turned away: {net.output(b)!r}")
    wp.wait_for(f"the waiting side to tell of {name}", lambda: net.output(a).count(
        f"Se ha rechazado a {rl.OUTSIDE}: no ha dado el código de la partida") > told, timeout=10)


def no_router_no_code(t, lab):
    a = waiting_home(t, lab, "home-alone")
    net.wait_said(a, "Ningún router abrió el puerto: ", timeout=10)
    b = net.launcher(t, "--join", f"127.0.0.1:{PORT}", "--zelpo", name="home-joins", netns=lab.home)
    net.wait_said(a, "Se ha unido 127.0.0.1 (Zelpo 1.00).")
    if "código" in net.output(a):
        wp.fail(f"a code asked for with no way in from the internet: {net.output(a)!r}")
    net.joined_then_left(t, a, b, peer="127.0.0.1")


def the_router_opens_the_port_and_a_code_is_asked(t, lab):
    a = waiting_home(t, lab, "home-mapped")
    way_in = f"Desde internet: {rl.ROUTER_WAN}:{PORT} (el router lo abrió por UPnP)."
    net.wait_said(a, way_in)
    code = net.said_code(a, timeout=5)
    said = net.output(a)
    wp.check(said.index(way_in) < said.index(code), f"the code said before the way in: {said!r}")
    refused(t, lab, a, "outside-no-code")
    refused(t, lab, a, "outside-old-code", "--code", "123456")
    if "Se ha unido" in net.output(a) or not lab.mapped(PORT):
        wp.fail(f"the game did not wait on: {net.output(a)!r}")
    typed = code.replace("-", "").lower()
    b = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:{PORT}", "--code", typed, "--zelpo", name="outside-joins",
                     netns=lab.outside)
    net.wait_said(a, f"Se ha unido {rl.OUTSIDE} (Zelpo 1.00).")
    net.joined_then_left(t, a, b, peer=rl.OUTSIDE)


def a_code_when_the_internet_may_reach_the_game(t):
    lab = rl.RouterLab(t, "rk")
    lab.start(upnp=False, natpmp=False)
    no_router_no_code(t, lab)
    lab.restart(upnp=True, natpmp=False)
    the_router_opens_the_port_and_a_code_is_asked(t, lab)


if __name__ == "__main__":
    wp.main(a_code_when_the_internet_may_reach_the_game, screen=(1000, 500))
