# SPDX-License-Identifier: GPL-3.0-or-later
"""A game found on the network and joined from the list: two hosts made of network namespaces
joined by a veth pair, each with its own D-Bus system bus and avahi-daemon (the discovery
test's), nothing reaching this machine's own bus. A launcher waiting on every address is
announced; the other's dialog lists it, and picking it with the keys joins it."""

import discovery_lab as lab_of_two
import netplay as net
import wholeprog as wp


def a_listed_game_is_joined(t):
    with lab_of_two.Lab(driver=None) as lab:
        bus_a, log_a = lab.start_avahi("a", "alfa")
        bus_b, log_b = lab.start_avahi("b", "bravo")
        lab.wait_avahi(log_a)
        lab.wait_avahi(log_b)
        a = net.launcher(t, "--create", "--zelpo", name="waits", netns=lab.ns["a"], bus=bus_a)
        net.wait_said(a, "Esperando")
        b = net.launcher(t, name="finds", netns=lab.ns["b"], bus=bus_b)
        dialog = t.screen.window("Duplinca en red", b.pid)
        t.screen.keys(dialog, "alt+u")
        net.wait_said(b, "En la red: Zelpo en ", timeout=20)
        wp.check(f"— {lab_of_two.ADDRESSES['a']}, puerto 5600" in net.output(b), net.output(b))
        dialog.wait_painted()  # the list drawn with its game
        # From the host field back to the list, the first game picked, and joined.
        t.screen.keys(dialog, "shift+Tab", "Down", "Return")
        net.wait_said(b, f"Conectado con {lab_of_two.ADDRESSES['a']} (Zelpo 1.00).")
        net.wait_said(a, f"Se ha unido {lab_of_two.ADDRESSES['b']} (Duplinca 1.00).")
        net.wait_said(b, "El otro jugador ha aceptado la partida.")
        for program in (a, b):
            net.game_window(t, program)
            program.stop()


if __name__ == "__main__":
    wp.main(a_listed_game_is_joined)
