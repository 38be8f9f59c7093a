# SPDX-License-Identifier: GPL-3.0-or-later
"""Ten games between two duplinca-red on two hosts whose link loses a quarter of the games'
packets each way (netlab: nftables on each host's input hook), all ten side by side: each is
started, handed over after a miss, and won, by the joining Zelpo in five games and, after a
second hand-over, by the creating Duplinca in the other five. The winner's "Perdiste" reaches
the loser whole through every retransmission: his losing box, and both launchers end with
status 0. The players know their deals (the watcher's faces), so each game takes seconds."""

import collections
import time

import netlab
import netplay as net
import watching as w
import wholeprog as wp

GAMES = 10
LOSS = 25  # percent of the packets, each way
COLUMNS, CELL_W, CELL_H = 6, 460, 410
SCREEN = (COLUMNS * CELL_W + 40, 4 * CELL_H + 40)


class Side:
    """One launcher of a game, its game window and what its watcher says."""

    def __init__(self, t, program, cell=None):
        """The window moved to its cell of this test's grid, or left where it is."""
        self.program, self.screen = program, t.screen
        board, self.pid = net.game_window(t, program)
        self.board = board
        if cell is not None:
            board.w.move(20 + CELL_W * (cell % COLUMNS), 20 + CELL_H * (cell // COLUMNS))

    def wait(self, what, check, timeout=30.0):
        return w.wait_state(self.program, what, check, timeout=timeout, pid=self.pid)

    def deal(self):
        """The slots of each face, once dealt: twelve pairs."""
        dealt = self.wait("the deal", lambda s: s.faces and len(set(s.faces)) == 12)
        pairs = collections.defaultdict(list)
        for slot, face in enumerate(dealt.faces):
            pairs[face].append(slot)
        assert all(len(slots) == 2 for slots in pairs.values()), dealt.faces
        return list(pairs.values())

    def turn(self, slot):
        assert self.board.try_turn(slot, timeout=3), f"{self.program.name}: slot {slot} did not turn"

    def miss(self):
        first, second = self.deal()[:2]
        self.turn(first[0])
        self.turn(second[0])

    def take_every_pair(self):
        pairs = self.deal()
        for a, b in pairs[:-1]:
            self.turn(a)
            self.turn(b)
        a, b = pairs[-1]
        self.turn(a)
        self.board.w.click_slot(b)  # the winning click ends the game before its card turns

    def ended_with(self, other):
        """This side won, the other lost: each end box answered, both launchers ending with 0,
        and the loser shown no lost link, as over a cable."""
        for side, title in ((self, "Fin del juego"), (other, "Fin de juego")):
            box = side.screen.window(title, side.pid, timeout=30)
            side.screen.keys(box, "Return")
            assert side.program.wait(20) == 0, f"{side.program.name} did not end with status 0"
        assert net.LOST not in net.output(other.program), f"{other.program.name} saw a lost link"

    def unlocked(self):
        self.wait("the board unlocked", lambda s: len(s.clickable()) == 24)
        time.sleep(0.4)  # the rest of the 24 Continua turn the cards down again: play after them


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
    games = [(Side(t, a, 2 * i), Side(t, b, 2 * i + 1)) for i, (a, b) in enumerate(zip(creators, joiners))]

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
    assert dropped > 0, "the link lost nothing"


if __name__ == "__main__":
    wp.main(ten_games_through_a_lossy_link, screen=SCREEN)
