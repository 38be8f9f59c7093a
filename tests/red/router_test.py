# SPDX-License-Identifier: GPL-3.0-or-later
"""duplinca-red behind a home router (router_lab: Debian's miniupnpd in network namespaces,
documentation addresses only). Waiting on every address, the launcher asks the router to
forward its port, and says the way in once the wait has begun: by UPnP, a host outside joins
at the router's public address and plays a short game to its end, after which the router
forwards nothing; the mapping of a game still waiting outlives its (test-shortened) lease,
renewed, and goes at Ctrl+C; that of a launcher killed with SIGKILL goes when its lease runs
out. With UPnP off NAT-PMP maps the port (a reserved outside address then said to be no
internet address); with both off, one line says that no router opened it. The dialog at home,
driven with keys, shows on its waiting page the router's public address and port and the game's
code (its picture kept in the artifacts), takes the mapping away when its player goes back and
asks again when the game is created again; from outside a wrong code is refused while the game
waits on, and the right one is shown to the home player, who plays it to its end. A router
restarted while a game waits gets its mapping back at the launcher's next check; a port another
computer of the home has taken gives another outside port, on which a host outside joins; with
no router the dialog's waiting page says so."""

import os
import re
import signal
import time

import netplay as net
import router_lab as rl
import watching as w
import wholeprog as wp

def way_in(port, how):
    return f"Desde internet: {rl.ROUTER_WAN}:{port} (el router lo abrió por {how})."


def waiting_home(t, lab, port, name, internet=True, faces=False):
    """A launcher at home waiting on every address; its wait said before the router's answer."""
    env = dict(rl.TEST_INTERNET if internet else {"DUPLINCA_RED_LEASE_SECONDS": str(rl.LEASE)})
    env.update(w.WITH_FACES if faces else {})
    program = net.launcher(t, "--create", "--port", str(port), name=name, netns=lab.home, env_extra=env)
    net.wait_said(program, "Esperando")
    return program


def mapped_by(lab, program, port, how):
    net.wait_said(program, way_in(port, how))
    said = net.output(program)
    wp.check(said.index("Esperando") < said.index("Desde internet"), f"the wait came after the router: {said!r}")
    wp.check(lab.mapped(port), f"the router does not forward {port}")


def gone(lab, port, what, timeout=5.0):
    wp.wait_for(f"the mapping of {port} gone {what}", lambda: not lab.mapped(port), timeout)


def a_game_across_the_router(t, lab):
    """Created at home, joined from outside at the router's address with the code the terminal
    said once the router forwarded the port, won by the creator."""
    a = waiting_home(t, lab, 5600, "home-creates", faces=True)
    mapped_by(lab, a, 5600, "UPnP")
    b = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:5600", "--code", net.said_code(a), "--zelpo", name="outside-joins",
                     netns=lab.outside, env_extra=w.WITH_FACES)
    net.wait_said(a, f"Se ha unido {rl.OUTSIDE} (Zelpo 1.00).")
    won_by_the_home(t, lab, a, b, 5600)


def won_by_the_home(t, lab, a, b, port):
    """Both boards open, started by the home, one unlocked; the home takes every pair, both
    ends answered and clean, and the router forwards nothing after the end."""
    home, outside = rl.home_takes_every_pair(t, a, b)
    home.ended_with(outside)
    gone(lab, port, "after the game's end", timeout=1)


def the_dialog_waits_behind_the_router(t, lab):
    """The dialog's waiting page behind the router: its way in drawn, gone with the page and
    back with it; a joiner from outside with a wrong code refused while the game waits on, the
    right code shown to the home player, who plays with it to the game's end."""
    a, dialog, port, code = rl.waiting_in_the_dialog(t, lab)
    rl.picture(t, dialog, os.path.join(t.screen.artifacts, "waiting-behind-a-router.png"))
    # Back a page and created again: the mapping goes with the page, the next is not undone by
    # the removal of the one before, and the next game has its own code.
    t.screen.keys(dialog, "Escape")
    gone(lab, port, "after going back")
    net.press(t, dialog, "alt+c")
    port, code = rl.way_in_shown(lab, a, 2)
    target = f"{rl.ROUTER_WAN}:{port}"
    wrong_code = code[:-1] + ("A" if code[-1] != "A" else "C")
    wrong = net.launcher(t, "--join", target, "--code", wrong_code, name="outside-wrong-code", netns=lab.outside)
    wp.check(wrong.wait(15) == 1, net.output(wrong))
    wp.check("El código de la partida no es el que espera el otro jugador." in net.output(wrong), net.output(wrong))
    net.wait_said(a, f"Se ha rechazado a {rl.OUTSIDE}: no ha dado el código de la partida; se sigue esperando.")
    wp.check("Se ha unido" not in net.output(a) and lab.mapped(port), net.output(a))

    b = net.launcher(t, "--join", target, "--code", code, "--zelpo", name="outside-right-code", netns=lab.outside,
                     env_extra=w.WITH_FACES)
    net.wait_said(a, f"Se ha unido {rl.OUTSIDE} (Zelpo 1.00). ¿Jugar con este jugador?")
    net.press(t, dialog, "alt+j")
    won_by_the_home(t, lab, a, b, port)


def mapped_again_after_a_restart(t, lab):
    """A router restarted while the game waits loses its mapping; the launcher's check (every
    two seconds here, every minute for a player) finds it gone and maps the same port again."""
    a = net.launcher(t, "--create", "--port", "5614", name="router-restarted", netns=lab.home,
                     env_extra=dict(rl.TEST_INTERNET, DUPLINCA_RED_CHECK_SECONDS="2"))
    mapped_by(lab, a, 5614, "UPnP")
    lab.restart(reboot=True, natpmp=False)
    wp.check(not lab.mapped(5614), "the restarted router kept its mapping: nothing to get back")
    wp.wait_for("the mapping of 5614 back", lambda: lab.mapped(5614), timeout=15)
    os.kill(a.pid, signal.SIGTERM)
    a.wait(5)
    gone(lab, 5614, "after SIGTERM", timeout=1)


def another_port_when_ours_is_taken(t, lab):
    """Another computer of the home has the router forward 5615 to itself: the launcher waiting
    on 5615 gets another outside port, says it, and a host outside joins on it."""
    lab.take(5615)
    a = waiting_home(t, lab, 5615, "port-taken")
    way = re.compile(rf"Desde internet: {re.escape(rl.ROUTER_WAN)}:(\d+) \(el router lo abrió por UPnP\)\.")
    outside = int(wp.wait_for(f"another outside port said (said: {net.output(a)!r})",
                              lambda: way.search(net.output(a)), timeout=10).group(1))
    wp.check(outside != 5615 and lab.mapped(outside, inside=5615) and lab.mapped(5615, host=rl.TAKER),
             f"outside port {outside} for a taken 5615")
    net.launcher(t, "--join", f"{rl.ROUTER_WAN}:{outside}", "--code", net.said_code(a), name="joins-another-port",
                 netns=lab.outside)
    net.wait_said(a, f"Se ha unido {rl.OUTSIDE}")
    os.kill(a.pid, signal.SIGTERM)
    a.wait(5)
    gone(lab, outside, "after SIGTERM", timeout=1)


def no_router_said_on_the_page(t, lab):
    """The dialog with no router that answers: its waiting page says that the internet does not
    reach the game, why and what to do, as the terminal does."""
    a = net.launcher(t, name="dialog-no-router", netns=lab.home, env_extra=rl.TEST_INTERNET)
    net.press(t, net.dialog_of(t, a, 10), "alt+c")
    net.wait_said(a, "Desde internet: no se llega por el puerto.\nNingún router abrió el puerto: ningún router "
                     "respondió por UPnP; ningún router respondió por NAT-PMP. Desde internet solo se llega a esta "
                     "partida si se abre a mano el puerto TCP 5600 en el router hacia este ordenador, o por IPv6, "
                     "o por ICE, con la palabra que lleva la invitación.",
                  timeout=8)
    rl.picture(t, rl.laid_out(t, a), os.path.join(t.screen.artifacts, "waiting-with-no-router.png"))


def killed(program):
    """SIGKILL to the launcher, then its orphaned game ended by its pid."""
    game = net.game_pid(program)
    os.kill(program.pid, signal.SIGKILL)
    program.wait(5)
    os.kill(game, signal.SIGKILL)


def a_launcher_behind_a_home_router(t):
    lab = rl.RouterLab(t, "ro")
    lab.start(natpmp=False)  # NAT-PMP, asked at once, would map first
    dead = waiting_home(t, lab, 5610, "killed")
    mapped_by(lab, dead, 5610, "UPnP")
    killed(dead)
    killed_at = time.monotonic()
    kept = waiting_home(t, lab, 5611, "interrupted")
    mapped_by(lab, kept, 5611, "UPnP")
    kept_since = time.monotonic()

    a_game_across_the_router(t, lab)
    the_dialog_waits_behind_the_router(t, lab)
    # Past the lease: the waiting game's mapping renewed, the killed one's run out.
    time.sleep(max(0.0, kept_since + rl.LEASE + 3 - time.monotonic()))
    wp.check(lab.mapped(5611), "the waiting game's mapping was not renewed")
    gone(lab, 5610, "after its lease", timeout=max(1.0, killed_at + rl.LEASE + 8 - time.monotonic()))
    os.kill(kept.pid, signal.SIGINT)
    kept.wait(10)
    gone(lab, 5611, "after Ctrl+C", timeout=1)
    mapped_again_after_a_restart(t, lab)
    another_port_when_ours_is_taken(t, lab)

    lab.restart(upnp=False)
    nat = waiting_home(t, lab, 5612, "natpmp", internet=False)
    mapped_by(lab, nat, 5612, "NAT-PMP")
    net.wait_said(nat, "Pero esa dirección no es de internet")
    os.kill(nat.pid, signal.SIGTERM)
    nat.wait(10)
    gone(lab, 5612, "after SIGTERM", timeout=1)

    lab.restart(upnp=False, natpmp=False)
    alone = waiting_home(t, lab, 5613, "no-router")
    net.wait_said(alone, "Ningún router abrió el puerto: ", timeout=10)
    wp.check("el router lo abrió" not in net.output(alone), "a way in said with no router")
    no_router_said_on_the_page(t, lab)


if __name__ == "__main__":
    wp.main(a_launcher_behind_a_home_router, screen=(1000, 500))
