# SPDX-License-Identifier: GPL-3.0-or-later
"""A blind player with Orca: a game played from the keyboard against another machine (another
screen, no screen reader), the accessible tree read as a reader walks it, and Orca's speech log
checked for each piece of news (the turn, a miss and one step at most of its countdown, the
hand-over, the turn back, the end), each spoken once while the focus stays where the player left
it. Then a card left alone in its row and column among matched cards, which the arrows leave
for a card in play, a key with nowhere to go saying so; and duplinca-duo's two games on one
screen, each piece of news naming its game."""

import os
import re
import time

import duo
import reader
import watching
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


def stranded_card(faces):
    """On a deal (the face under each slot), a card to leave alone in its row and column, and
    the pairs to match for it, in order: the last the pair of the card just before it in its
    row, turned second, so that the game then passes the focus on to it. Never all twelve."""
    partner = {s: next(o for o in range(24) if o != s and faces[o] == faces[s]) for s in range(24)}
    for alone in range(24):
        lines = {s for s in range(24) if s != alone and (s // 6 == alone // 6 or s % 6 == alone % 6)}
        if alone % 6 == 0 or partner[alone] in lines:
            continue
        pairs = {tuple(sorted((s, partner[s]))) for s in lines if partner[s] != alone - 1 and s != alone - 1}
        return alone, sorted(pairs) + [(partner[alone - 1], alone - 1)]
    return wp.fail(f"no card of this deal can be left alone in its row and column: {faces}")


def a_card_left_alone(t, session, other):
    """A game in which every other card of a card's row and column is matched (by the mouse, as
    a sighted helper would), the focus passed on to that card; then Home, which has nowhere to
    go in the row, and Up (Down where no card is left above), which leaves for the nearest card
    in play that way. Returns the card and the cards matched."""
    port, other_port = t.pty(), t.pty()
    line = t.line(port, other_port)
    env = dict(session.program_env(), QT_QPA_GENERIC_PLUGINS=watching.PLUGINS, **watching.WITH_FACES)
    game = t.program("duplinca", port, name="duplinca-alone", env_extra=env)
    board = wp.Board(t.screen.side_by_side(game)[0])
    b = other.program(t, "zelpo", other_port)
    board.w.click_start()
    wp.wait_for("Empezado", lambda: line.sent(0) == b"Empezado", timeout=10)
    b.w.click_start()
    state = watching.wait_state(game, "the board unlocked", lambda s: len(s.clickable()) == 24)
    alone, pairs = stranded_card(state.faces)
    for pair in pairs:
        for slot in pair:
            board.w.click_slot(slot)
            time.sleep(0.3)  # a player's pace: Orca speaks each card
        state = watching.wait_state(game, f"{pair} matched",
                                    lambda s: not any(s.slots[c] & watching.IN_PLAY for c in pair))
    time.sleep(1.0)  # the focus passed on to the card left alone, and Orca has said it
    player = Player(t, board)
    player.key("Home")
    player.key("Up" if any(slot < alone // 6 * 6 for slot in state.in_play()) else "Down")
    time.sleep(2.0)  # Orca says where the focus went
    board.w.close()
    game.ends_with(0, 10)
    return alone, {c for pair in pairs for c in pair}


def check_the_card_left_alone(said, alone, matched):
    """Orca said the card left alone as focused, that Home had nowhere to go, then a card in play
    that the arrow went to."""
    spoken = [text for _, text in said]
    print("Orca said, with a card left alone:", *spoken, sep="\n  ")
    focus = [(i, int(m.group(1)) - 1) for i, text in enumerate(spoken)
             if (m := re.match(r"Carta (\d+) push button", text))]
    at_alone = [i for i, slot in focus if slot == alone]
    wp.check(at_alone, f"the focus was never heard on card {alone + 1}: {spoken}")
    home = [i for i, text in enumerate(spoken) if text == "notification Es la primera carta de la fila."]
    wp.check(len(home) == 1 and home[0] > at_alone[-1], f"Home on card {alone + 1} did not say so: {spoken}")
    went = [slot for i, slot in focus if i > home[0]]
    wp.check(went and went[0] != alone and went[0] not in matched,
             f"the arrow from card {alone + 1}, alone among {sorted(matched)}, reached no card in play: {went}")


def two_games_on_one_screen(t, session):
    """duplinca-duo under the screen reader: the left misses, the turn passes to the right."""
    launcher, left, right = duo.play_until_the_turn_passes(t, session.program_env(), heard_after=2.0)
    time.sleep(3.0)  # Orca, on a busy machine, takes its time to speak the news
    for window in (left, right):
        window.close()
    launcher.ends_with(0, 15)


def check_two_games(said):
    """Every piece of news named its game: Duplinca's hand-over, and Zelpo's news. (Orca drops
    what it has not yet spoken when a click brings another window forward, as the test's clicks
    from one window to the other do: the hand-over is given time to be spoken before the click;
    which of the rest it speaks depends on the moment.)"""
    heard = news(said)
    print("Orca's news from two games on one screen:", *heard, sep="\n  ")
    wp.check(heard and all(n.startswith(("Duplinca: ", "Zelpo: ")) for n in heard), heard)
    wp.check(any(n.startswith("Duplinca: ") and n.endswith("Cartas boca abajo. Turno del otro jugador") for n in heard),
             f"Duplinca's hand-over: {heard}")
    wp.check(any(n.startswith("Zelpo: ") for n in heard), f"Zelpo's news: {heard}")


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

    left_alone = session.now()
    alone, matched = a_card_left_alone(t, session, other)
    on_one_screen = session.now()
    two_games_on_one_screen(t, session)

    session.stop_orca()
    everything = session.speech()
    said = [s for s in everything if s[0] < left_alone]
    check_the_card_left_alone([s for s in everything if left_alone <= s[0] < on_one_screen], alone, matched)
    check_two_games([s for s in everything if s[0] >= on_one_screen])
    heard = news(said)
    spoken = [text for _, text in said]
    print("Orca said:", *spoken, sep="\n  ")  # for the log of a failure

    # Each piece of news once, in the order of the game: the turn, the miss, one step at most of
    # its count (the game's timer runs free: a step hard on the miss is left out), the hand-over,
    # the turn back, the end.
    turns = [i for i, n in enumerate(heard) if n.endswith("Es tu turno")]
    count = [i for i, n in enumerate(heard) if re.fullmatch(r"Cuenta atrás: [12]", n)]
    wp.check(len(count) <= 1, f"more than one step of the count after the miss: {heard}")
    order = [turns[0], once(heard, "boca arriba. Fallo. Cuenta atrás: 3"), *count,
             once(heard, "Cartas boca abajo. Turno del otro jugador"), *turns[1:]]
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
