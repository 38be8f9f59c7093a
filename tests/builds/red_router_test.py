# SPDX-License-Identifier: GPL-3.0-or-later
"""duplinca-red behind a home router (router_lab: Debian's miniupnpd in network namespaces,
documentation addresses only). Waiting on every address, the launcher asks the router to
forward its port, and says the way in once the wait has begun: by UPnP, a host outside joins
at the router's public address and plays a short game to its end, after which the router
forwards nothing; the mapping of a game still waiting outlives its (test-shortened) lease,
renewed, and goes at Ctrl+C; that of a launcher killed with SIGKILL goes when its lease runs
out. With UPnP off NAT-PMP maps the port (a reserved outside address then said to be no
internet address); with both off, one line says that no router opened it."""

import os
import signal
import time

import netplay as net
import red_lossy_test as lossy
import router_lab as rl
import watching as w
import wholeprog as wp

LEASE = 30  # seconds: the shortest the launcher takes
TEST_INTERNET = {"DUPLINCA_RED_TEST_INTERNET": "1", "DUPLINCA_RED_LEASE_SECONDS": str(LEASE)}


def way_in(port, how):
    return f"Desde internet: {rl.ROUTER_WAN}:{port} (el router lo abrió por {how})."


def waiting_home(t, lab, port, name, internet=True, faces=False):
    """A launcher at home waiting on every address; its wait said before the router's answer."""
    env = dict(TEST_INTERNET if internet else {"DUPLINCA_RED_LEASE_SECONDS": str(LEASE)})
    env.update(w.WITH_FACES if faces else {})
    program = net.launcher(t, "--create", "--port", str(port), name=name, netns=lab.home, env_extra=env)
    net.wait_said(program, "Esperando")
    return program


def mapped_by(lab, program, port, how):
    net.wait_said(program, way_in(port, how))
    said = net.output(program)
    assert said.index("Esperando") < said.index("Desde internet"), f"the wait came after the router: {said!r}"
    assert lab.mapped(port), f"the router does not forward {port}"


def gone(lab, port, what, timeout=5.0):
    wp.wait_for(f"the mapping of {port} gone {what}", lambda: not lab.mapped(port), timeout)


def a_game_across_the_router(t, lab):
    """Created at home, joined from outside at the router's address, won by the creator."""
    a = waiting_home(t, lab, 5600, "home-creates", faces=True)
    mapped_by(lab, a, 5600, "UPnP")
    b = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:5600", "--zelpo", name="outside-joins", netns=lab.outside,
                     env_extra=w.WITH_FACES)
    home, outside = lossy.Side(t, a, 0), lossy.Side(t, b, 1)
    net.wait_said(a, f"Se ha unido {rl.OUTSIDE} (Zelpo 1.00).")
    home.board.w.click_start()
    outside.wait("Empezado shown", lambda s: s.label3 == b"Empezado")
    outside.board.w.click_start()
    home.unlocked()
    home.take_every_pair()
    for side, title in ((home, "Fin del juego"), (outside, "Fin de juego")):
        t.screen.keys(t.screen.window(title, side.pid, timeout=30), "Return")
        assert side.program.wait(20) == 0, f"{side.program.name} did not end with status 0"
    gone(lab, 5600, "after the game's end", timeout=1)


def killed(program):
    """SIGKILL to the launcher, then its orphaned game ended by its pid."""
    game = net.game_pid(program)
    os.kill(program.pid, signal.SIGKILL)
    program.wait(5)
    os.kill(game, signal.SIGKILL)


def a_launcher_behind_a_home_router(t):
    lab = rl.RouterLab(t, "ro")
    lab.start()
    dead = waiting_home(t, lab, 5610, "killed")
    mapped_by(lab, dead, 5610, "UPnP")
    killed(dead)
    killed_at = time.monotonic()
    kept = waiting_home(t, lab, 5611, "interrupted")
    mapped_by(lab, kept, 5611, "UPnP")
    kept_since = time.monotonic()

    a_game_across_the_router(t, lab)
    # Past the lease: the waiting game's mapping renewed, the killed one's run out.
    time.sleep(max(0.0, kept_since + LEASE + 3 - time.monotonic()))
    assert lab.mapped(5611), "the waiting game's mapping was not renewed"
    gone(lab, 5610, "after its lease", timeout=max(1.0, killed_at + LEASE + 8 - time.monotonic()))
    os.kill(kept.pid, signal.SIGINT)
    kept.wait(10)
    gone(lab, 5611, "after Ctrl+C", timeout=1)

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
    assert "el router lo abrió" not in net.output(alone), "a way in said with no router"


if __name__ == "__main__":
    wp.main(a_launcher_behind_a_home_router, screen=(1000, 500))
