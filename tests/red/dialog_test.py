# SPDX-License-Identifier: GPL-3.0-or-later
"""The network launcher's dialog, driven with keys as a player would, on two hosts made of
network namespaces joined by a veth pair: one creates a game and waits (its address shown),
the other joins it, first at a wrong port (refused, said, tried again), then rightly, and waits
for the other player; the one waiting sees the peer's build, rejects that peer (whose dialog
reads the rejection, no game window opened) and waits on; a peer joining from the terminal
reads a cancel when the one waiting goes back; the next is taken, and two boards play. Cancel
and closing the dialog end a launcher with status 1. Return presses each page's main action
wherever Tab left the focus, Escape goes back a page and leaves only from the first, and the
port field refuses a port with the reason and waits on a good one as it is typed."""

import subprocess
import sys
import time

import netplay as net
import watching as w
import wholeprog as wp

def type_into(t, window, text):
    window.focus()
    t.screen.xdotool("type", "--delay", "30", text)


def join(t, ns, name, target):
    b = net.launcher(t, name=name, netns=ns.names[1])
    dialog = net.dialog_of(t, b, 700)
    net.press(t, dialog, "alt+z")
    net.press(t, dialog, "alt+u")
    type_into(t, dialog, target)
    t.screen.keys(dialog, "Return")
    return b, dialog


def connect_from(ns, which, address, port):
    """A connection from that namespace that says nothing and closes: a stranger, turned away
    by a game that waits there."""
    probe = "import socket, sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5).close()"
    subprocess.run(["ip", "netns", "exec", ns.names[which], sys.executable, "-c", probe, address, str(port)],
                   check=True, capture_output=True, timeout=10)


def still_running(program):
    time.sleep(0.5)  # a quiet moment: keys reach the program within milliseconds
    return program.running()


def the_keys_keep_to_each_page(t, ns):
    here, there = ns.ADDRESSES
    p = net.launcher(t, name="keys", netns=ns.names[0])
    dialog = net.dialog_of(t, p, 10)
    waiting = f"Esperando a otro jugador en el puerto TCP 5600 ({here})..."
    for tabs in range(1, 5):  # Crear partida, Unirse, Cancelar, then the builds have the focus
        t.screen.keys(dialog, *["Tab"] * tabs, "Return")
        wp.wait_for(f"waiting after {tabs} tabs", lambda: net.output(p).count(waiting) == tabs, timeout=10)
        t.screen.keys(dialog, "Escape")
        wp.check(still_running(p), "Escape on the create page left the launcher")

    # The port field has the focus: a port out of range is kept and refused, a good one waits
    # as soon as it is typed.
    t.screen.keys(dialog, "Return")
    wp.wait_for("waiting again", lambda: net.output(p).count(waiting) == 5, timeout=10)
    t.screen.keys(dialog, "ctrl+a")
    type_into(t, dialog, "70000")
    net.wait_said(p, "El puerto ha de ser un número de 1 a 65535.")
    t.screen.keys(dialog, "ctrl+a")
    type_into(t, dialog, "5601")
    net.wait_said(p, f"Esperando a otro jugador en el puerto TCP 5601 ({here})...")
    connect_from(ns, 1, here, 5601)
    net.wait_said(p, f"Se ha cerrado una conexión de {there} que no era de otro duplinca-red; se sigue esperando.")

    # Return on the join page connects even from Cancelar; Escape goes back from each page.
    t.screen.keys(dialog, "Escape")
    net.press(t, dialog, "alt+u")
    type_into(t, dialog, f"{here}:5602")
    t.screen.keys(dialog, *["Tab"] * 4, "Return")
    net.wait_said(p, f"{here} (puerto 5602): nada contestó en esa dirección y puerto")
    t.screen.keys(dialog, "Escape")
    wp.check(still_running(p), "Escape on the join page left the launcher")
    t.screen.keys(dialog, "Escape")
    wp.check(p.wait(15) == 1, "Escape on the first page did not end the launcher with status 1")


def the_dialog_leads_to_two_boards_in_play(t):
    ns = net.namespaces(t, "rd")
    here, there = ns.ADDRESSES
    the_keys_keep_to_each_page(t, ns)

    a = net.launcher(t, name="creates", netns=ns.names[0])
    a_dialog = net.dialog_of(t, a, 10)
    net.press(t, a_dialog, "alt+c")
    # This machine's address shown, not the loopback's.
    net.wait_said(a, f"Esperando a otro jugador en el puerto TCP 5600 ({here})...")

    # A wrong port first: refused, and said; then the right one, in the same dialog.
    b, b_dialog = join(t, ns, "joins-rejected", f"{here}:5601")
    net.wait_said(b, "no se buscan partidas en la red")  # no Avahi here: the list says so
    net.wait_said(b, f"{here} (puerto 5601): nada contestó en esa dirección y puerto")
    wp.check(b.running() and b_dialog.exists(), "a refused join closed the dialog")
    t.screen.keys(b_dialog, "ctrl+a")
    type_into(t, b_dialog, here)
    t.screen.keys(b_dialog, "Return")
    net.wait_said(b, f"Conectado con {here} (Duplinca 1.00). Esperando a que el otro jugador acepte la partida...")

    # The one waiting sees who came and with what, rejects that peer and waits on; the peer
    # reads the rejection in its dialog, and no game window opens.
    net.wait_said(a, f"Se ha unido {there} (Zelpo 1.00). ¿Jugar con este jugador?")
    net.press(t, a_dialog, "alt+r")
    wp.wait_for("waiting again", lambda: net.output(a).count("Esperando a otro jugador") == 2, timeout=10)
    net.wait_said(b, "El otro jugador no ha aceptado la partida.")
    wp.check(b.running() and b_dialog.exists() and not t.screen.windows(wp.TITLE, net.game_pid(b)),
             "a rejected peer's dialog closed, or its game window opened")
    b_dialog.close()
    wp.check(b.wait(15) == 1, "a rejected peer's launcher did not end with status 1")

    # Going back while a peer waits for the answer is a cancel, read as one on its terminal.
    cancelled = net.launcher(t, "--join", here, name="joins-cancelled", netns=ns.names[1])
    wp.wait_for("the peer from the terminal shown",
                lambda: net.output(a).count(f"Se ha unido {there} (Duplinca 1.00).") == 1, timeout=15)
    net.press(t, a_dialog, "alt+a")
    cancelled.ends_with(1, 15)
    wp.check("duplinca-red: El otro jugador ha cancelado la partida." in net.output(cancelled), net.output(cancelled))
    net.press(t, a_dialog, "alt+c")

    c, _ = join(t, ns, "joins", here)
    wp.wait_for("the next peer shown", lambda: net.output(a).count(f"Se ha unido {there} (Zelpo 1.00).") == 2,
                timeout=15)
    net.press(t, a_dialog, "alt+j")
    (board_a, pid_a), (board_c, pid_c) = net.game_window(t, a), net.game_window(t, c)
    wp.check(t.screen.windows(net.DIALOG, a.pid) == [], "the dialog stayed open")
    board_a.w.move(10, 100)
    board_c.w.move(560, 100)

    board_a.w.click_start()
    w.wait_state(c, "Empezado shown", lambda s: s.label3 == b"Empezado", pid=pid_c)
    board_c.w.click_start()
    w.wait_state(a, "the board unlocked", lambda s: len(s.clickable()) == 24, pid=pid_a)
    wp.check(board_a.try_turn(0), "the board of the one who waited did not take a card")
    w.wait_state(c, "the other board locked", lambda s: s.locked(), pid=pid_c)

    # Its player closes the window: that launcher ends cleanly; the peer learns the link went.
    board_a.w.close()
    a.ends_with(0, 15)
    net.lost_link_box(t, c, pid_c, peer=here)
    c.ends_with(1, 15)

    # Cancel on the first page, and the dialog closed while it waits: no game, status 1.
    d = net.launcher(t, name="cancels", netns=ns.names[0])
    t.screen.keys(net.dialog_of(t, d, 10), "Escape")
    e = net.launcher(t, name="closes", netns=ns.names[0])
    e_dialog = net.dialog_of(t, e, 700)
    net.press(t, e_dialog, "alt+c")
    net.wait_said(e, "Esperando")
    e_dialog.close()
    for program in (d, e):
        wp.check(program.wait(15) == 1, f"{program.name} did not end with status 1")
        wp.check(wp.TITLE not in "".join(wn.title for wn in t.screen.windows()), "a game window opened")


if __name__ == "__main__":
    wp.main(the_dialog_leads_to_two_boards_in_play)
