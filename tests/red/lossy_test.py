# SPDX-License-Identifier: GPL-3.0-or-later
"""Ten games between two duplinca-red on two hosts whose link loses a quarter of the games'
packets each way (netlab: nftables on each host's input hook), all ten side by side: each is
started, handed over after a miss, and won, by the joining Zelpo in five games and, after a
second hand-over, by the creating Duplinca in the other five. The winner's "Perdiste" reaches
the loser whole through every retransmission: his losing box, and both launchers end with
status 0. The players know their deals (the watcher's faces), so each game takes seconds."""

import netlab
import netplay as net
import watching as w
import wholeprog as wp

GAMES = 10
LOSS = 25  # percent of the packets, each way
COLUMNS, CELL_W, CELL_H = 6, 460, 410
SCREEN = (COLUMNS * CELL_W + 40, 4 * CELL_H + 40)


def cell(number):
    """Where a window of this test's grid goes."""
    return 20 + CELL_W * (number % COLUMNS), 20 + CELL_H * (number // COLUMNS)


def ten_games_through_a_lossy_link(t):
    lab = netlab.Lab(t, "rl")
    lab.lose(LOSS)
    creators = []
    for i in range(GAMES):
        a = net.launcher(t, "--create", "--address", netlab.ADDRESSES[0], "--port", str(5600 + i),
                         name=f"game{i}-creates", netns=lab.names[0], env_extra=w.WITH_FACES)
        creators.append(a)
    for a in creators:
        net.wait_said(a, "Esperando")
    joiners = [net.launcher(t, "--join", f"{netlab.ADDRESSES[0]}:{5600 + i}", "--zelpo", name=f"game{i}-joins",
                            netns=lab.names[1], env_extra=w.WITH_FACES) for i in range(GAMES)]
    games = [(net.Side(t, a, cell(2 * i)), net.Side(t, b, cell(2 * i + 1))) for i, (a, b) in enumerate(zip(creators, joiners))]

    # Each step for every game before the next, so that the games' waits overlap.
    for a, _ in games:
        a.board.w.click_start()
    for _, b in games:
        b.wait("Empezado shown", lambda s: s.label3 == b"Empezado")
        b.board.w.click_start()
    for a, _ in games:
        a.unlocked()
        a.miss()
    for i, (a, b) in enumerate(games):
        b.unlocked()
        b.take_every_pair() if i % 2 == 0 else b.miss()
    for a, _ in games[1::2]:
        a.unlocked()
        a.take_every_pair()

    for i, (a, b) in enumerate(games):
        winner, loser = (b, a) if i % 2 == 0 else (a, b)
        winner.ended_with(loser)
    dropped = lab.dropped()
    print(f"{dropped} packets dropped")
    wp.check(dropped > 0, "the link lost nothing")


if __name__ == "__main__":
    wp.main(ten_games_through_a_lossy_link, screen=SCREEN)
