# SPDX-License-Identifier: GPL-3.0-or-later
"""A blind player with Orca in duplinca-red's dialog, at home behind a router (router_lab): the
join page's title, "Conectando…" and why the connection was refused; then, on the waiting page,
its title, the port field read whole, this machine's name and addresses, the way in from the
internet with the game's code, the way through ICE (the lab's STUN server given) and its answer
field named by its label, and the peer who came from outside with that code. Each piece of
news is a notification Orca speaks once, in the order it came, wherever the focus is. The list
of games found is read with its label, and no object of a hidden page says it is showing."""

import os
import re
import socket
import time

import netplay as net
import reader
import router_lab as rl
import wholeprog as wp

TITLE = "Duplinca en red"
WAY_IN = re.compile(r"Desde internet: [^,]+, puerto (\d+) .*\n(?:Por IPv6: .*\n)*Código de la partida: ([A-Z0-9]{4}-[A-Z0-9]{4})")


def news(said):
    """Orca's notifications, without the role it speaks first and the full stop it adds."""
    return [text[len("notification "):].rstrip(".") for _, text in said if text.startswith("notification ")]


def heard_in_order(heard, expected):
    """Each text heard once, as a piece of news of its own, after the one before."""
    at = []
    for text in expected:
        found = [i for i, n in enumerate(heard) if n.startswith(text)]
        wp.check(len(found) == 1, f"{text!r} heard {len(found)} times: {heard}")
        at.append(found[0])
    wp.check(at == sorted(at), f"heard out of order: {heard}")


def check_tree(session):
    """The list of games read with its label; nothing of the hidden join page showing."""
    nodes = session.tree("duplinca-red")
    lists = [n for n in nodes if n["role"] == "list"]
    wp.check([n["name"] for n in lists] == ["Partidas que esperan en la red"], f"the lists: {lists}")
    shown = [n for n in nodes if n["depth"] > 0 and "showing" in n["states"]]
    wp.check(not [n for n in shown if n["role"] == "list item" or n["name"].startswith("Buscando")],
             f"a hidden page's object says it is showing: {shown}")


def a_blind_player_hears_the_dialogs_news(t):
    lab = rl.RouterLab(t, "sr")
    lab.start()
    session = reader.Session(t)
    env = dict(session.program_env(), DUPLINCA_RED_TEST_INTERNET="1")
    a = net.launcher(t, "--stun", f"{rl.OUTSIDE}:{rl.STUN_PORT}", name="reader", netns=lab.home, env_extra=env)
    dialog = t.screen.window(TITLE, a.pid)
    dialog.focus()  # the one activation: later keys go to the focused window, as a player's do
    time.sleep(1.0)
    key = lambda *keys: (t.screen.xdotool("key", "--clearmodifiers", *keys), time.sleep(0.5))

    key("alt+u")
    net.wait_said(a, "Unirse a una partida")
    t.screen.xdotool("type", "--delay", "30", f"{rl.HOME}:5601")
    key("Return")
    net.wait_said(a, "nada contestó en esa dirección y puerto")
    key("Escape")
    check_tree(session)

    key("alt+c")
    shown = wp.wait_for("the way in", lambda: WAY_IN.search(net.output(a)), timeout=15)
    port, code = shown.group(1), shown.group(2)
    net.wait_said(a, "pégala en «Respuesta del otro jugador» y pulsa Intro.")
    key("alt+e")
    outside = net.launcher(t, "--join", f"{rl.ROUTER_WAN}:{port}", "--code", code, name="outside",
                           netns=lab.outside)
    net.wait_said(a, "¿Jugar con este jugador?")
    time.sleep(3.0)  # Orca, on a busy machine, takes its time to speak the news
    key("Escape")
    key("Escape")
    a.ends_with(1, timeout=15)
    outside.wait(15)

    session.stop_orca()
    said = session.speech()
    spoken = [text for _, text in said]
    print("Orca said:", *spoken, sep="\n  ")  # for the log of a failure
    heard = news(said)
    heard_in_order(heard, [
        "Unirse a una partida", f"Conectando con {rl.HOME} (puerto 5601)",
        f"{rl.HOME} (puerto 5601): nada contestó en esa dirección y puerto",
        "Crear partida", f"El otro jugador se une con el nombre de este ordenador, {socket.gethostname()}",
        f"Esperando a otro jugador en el puerto TCP 5600 ({rl.HOME}", "Desde internet: ",
        f"Se ha unido {rl.OUTSIDE} (Duplinca 1.00). ¿Jugar con este jugador?"])
    wp.check(any(f"Código de la partida: {code}" in n for n in heard), f"the code was not heard: {heard}")
    heard_in_order(heard, ["Si el puerto no llega hasta aquí, la invitación lleva también la palabra ICE"])
    wp.check("Respuesta del otro jugador: text." in spoken, "the answer's field was not read with its label")
    # Each piece of news alone, not after the dialog's name and every label it shows.
    context = [spoken[i - 1] for i, text in enumerate(spoken) if text.startswith("notification ") and i > 0]
    wp.check(not [text for text in context if " dialog " in text], f"news after the whole dialog: {context}")
    # The port field read whole as the page opens, with its label.
    port_field = [spoken[i + 1] for i, text in enumerate(spoken[:-1]) if text == "Puerto TCP: text."]
    wp.check(port_field and all(text.startswith("5600") for text in port_field), f"the port field: {port_field}")

if __name__ == "__main__":
    if not os.path.exists("/usr/bin/orca"):
        print("a_blind_player_hears_the_dialogs_news: skipped: Orca is missing: run scripts/setup.sh")
        raise SystemExit(wp.SKIPPED)
    wp.main(a_blind_player_hears_the_dialogs_news, screen=(1000, 600))
