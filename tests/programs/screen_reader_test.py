# SPDX-License-Identifier: GPL-3.0-or-later
"""A blind player with Orca: a game played from the keyboard against another machine (another
screen, no screen reader), the accessible tree read as a reader walks it, and Orca's speech log
checked for each piece of news (the turn, a miss and its countdown, the hand-over, the turn
back, the end), each spoken once while the focus stays where the player left it."""

import os
import time

import reader
import wholeprog as wp

CONTINUA = b"Continua"
# The other machine's game has no session bus, so no screen reader ever hears it.
NO_READER = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}


class OtherMachine:
    """The other player's screen: an X server of its own, so that clicks there never take the
    focus from the screen reader's window."""

    def __init__(self, t):
        self.screen = wp.Screen(os.path.join(t.artifacts, t.name, "other"), t.plugins,
                                runtime=os.path.join(t.runtime, "other"))
        t.started.append(self)

    def program(self, t, build, port):
        p = wp.Program(self.screen, [os.path.join(t.bin, build)], port, f"{build}-other", env_extra=NO_READER)
        t.started.append(p)
        return wp.Board(self.screen.side_by_side(p)[0])

    def stop(self):
        self.screen.close()


def check_tree(session, build):
    """The window a frame holding one push button per card with its name and state and no
    object inside, the score a read-only text, and nothing focusable that is not shown."""
    nodes = session.tree(build)
    frame = [n for n in nodes if n["depth"] == 1]
    wp.check([n["role"] for n in frame] == ["frame"], frame)
    wp.check(frame[0]["name"].strip() == "DUPLINCA", frame)
    controls = [n for n in nodes if n["depth"] == 2]
    cards = [n for n in controls if n["name"].startswith("Carta ")]
    wp.check([n["name"] for n in cards] == [f"Carta {i}" for i in range(1, 25)], [n["name"] for n in cards])
    for card in cards:
        wp.check(card["role"] == "push button" and card["children"] == 0, card)
        wp.check(card["description"] == "boca abajo, se puede girar", card)
        wp.check({"focusable", "sensitive", "showing"} <= card["states"], card)
    wp.check(len([n for n in nodes if n["depth"] > 2]) == 0, [n for n in nodes if n["depth"] > 2])
    score = [n for n in controls if n["name"].startswith("Puntos: ")]
    wp.check(len(score) == 1 and score[0]["role"] == "text", score)
    wp.check("read only" in score[0]["states"] and not {"editable", "focusable"} & score[0]["states"], score)
    hidden = [n for n in nodes if "focusable" in n["states"] and "showing" not in n["states"]]
    wp.check(hidden == [], f"focusable but not shown: {hidden}")
    notifications = [n for n in controls if n["role"] == "notification"]
    wp.check(notifications and not [n for n in notifications if "showing" in n["states"]], notifications)


class Player:
    """The screen reader's player: keys only, into the window that has the X focus."""

    def __init__(self, t, board):
        self.t, self.board = t, board

    def key(self, *keys):
        # Straight to the focused window: focusing it again would make Orca announce it anew.
        self.t.screen.xdotool("key", "--clearmodifiers", *keys)
        time.sleep(0.3)  # a player's pace: Orca speaks each key's news before the next

    def turn(self, slot):
        self.key("space")
        wp.wait_for(f"slot {slot} turned by Space", lambda: self.board.face_up(slot), timeout=3)

    def play_until_a_miss(self):
        """Turns the focused card and the next one until two differ; a pair passes the focus on
        to the next card by itself. Returns the slots the focus was moved to by a key."""
        moved, slot = [], 0
        while True:
            wp.check(slot + 1 < 24, "every pair tried was a match")
            self.turn(slot)
            # Right along the row; to the first of the next row, Down then Home.
            self.key("Right") if (slot + 1) % 6 else self.key("Down", "Home")
            moved.append(slot + 1)
            self.turn(slot + 1)
            if self.board.w.slot_image(slot) != self.board.w.slot_image(slot + 1):
                return moved
            slot += 2


def news(said):
    """Orca's notifications, without the role it speaks first and the full stop it adds."""
    return [text[len("notification "):].rstrip(".") for _, text in said if text.startswith("notification ")]


def once(said, text):
    found = [n for n in said if text in n]
    wp.check(len(found) == 1, f"{text!r} spoken {len(found)} times: {said}")
    return said.index(found[0])


def a_blind_player_hears_the_game_where_the_focus_stays(t):
    session = reader.Session(t)
    other = OtherMachine(t)

    # A game: the player starts from the keyboard, misses, the turn passes and comes back.
    port, other_port = t.pty(), t.pty()
    line = t.line(port, other_port)
    game = t.program("duplinca", port, env_extra=session.program_env())
    board = wp.Board(t.screen.side_by_side(game)[0])
    b = other.program(t, "zelpo", other_port)
    check_tree(session, "duplinca")
    board.w.focus()  # the one activation: Orca says the frame and the card with the focus
    time.sleep(1.0)  # and has said them before the first key
    player = Player(t, board)
    player.key("alt+i")
    wp.wait_for("Empezado", lambda: line.sent(0) == b"Empezado", timeout=10)
    b.w.click_start()
    wp.wait_for("iniciado", lambda: line.sent(1) == b"Empezadoiniciado", timeout=10)
    time.sleep(0.5)  # iniciado read, and the turn spoken, before the first key
    moved = player.play_until_a_miss()
    missed_at = time.monotonic()
    wp.wait_for("the hand-over", lambda: line.sent(0, since=missed_at) == CONTINUA * 24, timeout=8)
    time.sleep(0.2 + 192 * wp.BYTE_TIME)  # the 24 words' 192 byte times on the line, and their reading
    handed_back = time.monotonic()
    b.turn_until_a_miss()
    wp.wait_for("the turn back", lambda: line.sent(1, since=handed_back) == CONTINUA * 24, timeout=10)
    time.sleep(3.0)  # Orca, on a busy machine, takes its time to speak the news before the window goes
    board.w.close()
    game.ends_with(0, 10)

    # The end: the other machine turns all its cards before the start, and wins.
    port, other_port = t.pty(), t.pty()
    t.line(port, other_port)
    loser = t.program("zelpo", port, name="zelpo-loser", env_extra=session.program_env())
    t.screen.side_by_side(loser)
    winner = other.program(t, "duplinca", other_port)
    for slot in range(24):
        winner.w.click_slot(slot)
        time.sleep(0.05)  # a player's pace
    box = t.screen.window("Fin de juego", loser.pid)
    time.sleep(3.0)  # Orca speaks the box, on a busy machine in its own time
    box.close()
    loser.ends_with(0, 10)

    session.stop_orca()
    said = session.speech()
    heard = news(said)
    spoken = [text for _, text in said]
    print("Orca said:", *spoken, sep="\n  ")  # for the log of a failure

    # Each piece of news once, in the order of the game: the turn, the miss and its count, the
    # hand-over, the turn back, the end.
    turns = [i for i, n in enumerate(heard) if n.endswith("Es tu turno")]
    order = [turns[0], once(heard, "boca arriba. Fallo. Cuenta atrás: 3"), once(heard, "Cuenta atrás: 2"),
             once(heard, "Cuenta atrás: 1"), once(heard, "Cartas boca abajo. Turno del otro jugador"), *turns[1:]]
    wp.check(len(turns) == 2 and order == sorted(order), heard)
    once(spoken, "Perdiste Losser")
    # Every card turned by Space says its picture once: face up, or matched where it made a pair.
    wp.check(len([n for n in heard if "boca arriba" in n or ", emparejada" in n]) == 2 * len(moved), heard)

    # The focus went nowhere but where the keys took it: the first card, then each card moved to
    # (and, after a pair, the next card, where the game passes the focus on).
    focus = [text for text in spoken if text.startswith("Carta ") and " push button" in text]
    wp.check(focus[0].startswith("Carta 1 push button"), focus)
    for slot in moved:
        wp.check(any(f.startswith(f"Carta {slot + 1} push button") for f in focus), (slot, focus))
    wp.check(len(focus) <= 1 + 2 * len(moved), focus)
    wp.check([text for text in spoken if "frame" in text] == [wp.TITLE + " frame."], spoken)


if __name__ == "__main__":
    if not os.path.exists("/usr/bin/orca"):
        print("a_blind_player_hears_the_game_where_the_focus_stays: skipped: Orca is missing: run scripts/setup.sh")
        raise SystemExit(wp.SKIPPED)
    wp.main(a_blind_player_hears_the_game_where_the_focus_stays)
