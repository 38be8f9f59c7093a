# SPDX-License-Identifier: GPL-3.0-or-later
"""Two network launchers on the loopback play whole games to their end: Duplinca waiting on
127.0.0.1 against Zelpo joining it, through a tap that logs the connection, and Zelpo waiting
on ::1 against Duplinca joining [::1]:PORT. The bytes on the connection are the two greetings
and the acceptance, then the cable's words and nothing else, each of the game's writes in one
piece (its pacing is the receiving launcher's); the hand-over leaves 2 to 3.3 s after the missing
click; a second connection while a game runs is refused; both launchers end with status 0.
With --short (the sanitizer build) the IPv4 game ends after the hand-over: a window closed,
its launcher ending with 0, the other's game showing the lost link."""

import random
import socket
import sys
import time

import netplay as net
import watching as w
import wholeprog as wp

CONTINUA = b"Continua"
# Under the sanitizers the IPv4 game ends after the hand-over, by a window closed: playing it
# out takes a minute there and tries nothing of the launcher that the rest does not.
SHORT = "--short" in sys.argv


def network_launchers_play_whole_games(t):
    a_game_won_before_the_start_over_ipv6(t)
    a_whole_game_over_ipv4(t)


def answer_end_boxes(t, winner, loser, pids):
    """The winner answers first, so its launcher closes the connection under the loser's box:
    still the normal end for both."""
    for program, title in ((winner, "Fin del juego"), (loser, "Fin de juego")):
        t.screen.keys(t.screen.window(title, pids[program]), "Return")
        wp.check(program.wait(15) == 0, f"{program.name} did not end with status 0")


def a_game_won_before_the_start_over_ipv6(t):
    port = net.free_port(socket.AF_INET6, "::1")
    a = net.launcher(t, "--create", "--address", "::1", "--port", str(port), "--zelpo", name="zelpo-waits-v6")
    net.wait_said(a, "Esperando")
    b = net.launcher(t, "--join", f"[::1]:{port}", name="duplinca-joins-v6")
    (board_a, pid_a), (board_b, pid_b) = net.game_window(t, a), net.game_window(t, b)
    board_a.w.move(40, 100)
    board_b.w.move(560, 100)
    net.wait_said(a, "Se ha unido ::1 (Duplinca 1.00).")
    # Duplinca's backs take clicks before the start: with no faces dealt every two match.
    for slot in range(24):
        board_b.w.click_slot(slot)
        time.sleep(0.05)  # a player's pace
    answer_end_boxes(t, b, a, {a: pid_a, b: pid_b})


def a_whole_game_over_ipv4(t):
    port = net.free_port()
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), name="duplinca-waits")
    net.wait_said(a, "Esperando")
    tap = net.Tap(("127.0.0.1", port), said_first=(net.greeting("Zelpo"), net.greeting("Duplinca") + net.ACCEPTED))
    t.started.append(tap)
    b = net.launcher(t, "--join", f"127.0.0.1:{tap.port}", "--zelpo", name="zelpo-joins")
    (board_a, pid_a), (board_b, pid_b) = net.game_window(t, a), net.game_window(t, b)
    board_a.w.move(40, 100)
    board_b.w.move(560, 100)
    A, B = 1, 0  # the tap's directions: from the side joined, from the side joining

    # The listener went with the first peer: nobody else gets in while the game runs.
    with socket.socket() as intruder:
        intruder.settimeout(5)
        wp.check(intruder.connect_ex(("127.0.0.1", port)) != 0, "a second connection was taken")

    board_a.w.click_start()
    wp.wait_for("Empezado on the connection", lambda: tap.sent(A) == b"Empezado", timeout=10)
    w.wait_state(b, "Empezado shown", lambda s: s.label3 == b"Empezado", pid=pid_b)
    board_b.w.click_start()
    wp.wait_for("Empezado and iniciado back", lambda: tap.sent(B) == b"Empezadoiniciado", timeout=10)
    w.wait_state(a, "the first board unlocked", lambda s: len(s.clickable()) == 24, pid=pid_a)

    slot, miss_at = board_a.turn_until_a_miss()
    handover = wp.wait_for("the hand-over", lambda: tap.first_time(A, since=miss_at), timeout=6)
    wp.check(2.0 <= handover - miss_at <= 3.3, f"hand-over {handover - miss_at:.3f} s after the miss")
    wp.wait_for("24 Continua", lambda: tap.sent(A, since=miss_at) == CONTINUA * 24, timeout=5)
    # Written in one go by the game, the hand-over crosses the connection in one piece.
    wp.check(tap.pieces(A, since=miss_at) == [CONTINUA * 24], tap.pieces(A, since=miss_at))

    if SHORT:
        # The joining player closes the window: that launcher ends cleanly, and the other game
        # learns that the link went.
        board_b.w.close()
        b.ends_with(0, 15)
        net.lost_link_box(t, a, pid_a, peer="127.0.0.1")
        a.ends_with(1, 15)
        for direction in (A, B):
            net.words(tap.sent(direction))  # whole words, and nothing else
        return

    # Then both play on to the end, each remembering its own board.
    rng = random.Random(10)
    players = [w.Player(board_a, pid_a, rng), w.Player(board_b, pid_b, rng)]
    programs = {pid_a: a, pid_b: b}
    end = time.monotonic() + 100
    playing = None
    while True:
        wp.check(time.monotonic() < end, "no end within 100 s")
        states = {p.pid: w.last(programs[p.pid], p.pid) for p in players}
        if any(s and s.modal != "-" for s in states.values()):
            break
        turn = [p for p in players if states[p.pid] and not states[p.pid].locked()]
        if not turn:
            time.sleep(0.1)  # the turn is on its way
        elif turn[0] is not playing:
            playing = turn[0]
            time.sleep(0.3)  # each of the 24 Continua turns the cards down again: play after the last
        else:
            playing.play_one(states[playing.pid])
            time.sleep(0.25)  # let the watcher see the card turned before the next choice
    wp.wait_for("both end boxes", lambda: all("probe: dialog\tFin de" in net.output(p) for p in (a, b)), timeout=10)
    winner, loser = (a, b) if "probe: dialog\tFin del juego" in net.output(a) else (b, a)
    answer_end_boxes(t, winner, loser, {a: pid_a, b: pid_b})

    # On the connection, each way: the cable's words, whole, in the order of the game.
    from_a, from_b = net.words(tap.sent(A)), net.words(tap.sent(B))
    for direction in (A, B):
        for piece in tap.pieces(direction):
            net.words(piece)  # no word cut between two pieces
    wp.check(from_a[0] == b"Empezado" and from_b[:2] == [b"Empezado", b"iniciado"], (from_a[:2], from_b[:3]))
    sent_by_winner, sent_by_loser = (from_a, from_b) if winner is a else (from_b, from_a)
    wp.check(sent_by_winner[-1] == b"Perdiste" and b"Perdiste" not in sent_by_loser + sent_by_winner[:-1],
             f"Perdiste not the winner's last word alone: {sent_by_winner[-3:]}, {sent_by_loser[-3:]}")
    for side in (from_a[1:], from_b[2:]):
        body = [wd for wd in side if wd != b"Perdiste"]
        wp.check(body == [CONTINUA] * len(body) and len(body) % 24 == 0, "hand-overs of other than 24 Continua")


if __name__ == "__main__":
    wp.main(network_launchers_play_whole_games)
