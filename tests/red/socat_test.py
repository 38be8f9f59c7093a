# SPDX-License-Identifier: GPL-3.0-or-later
"""socat on the other end of the network launcher, as the README's recipe runs it on a machine
that bridges a pty (or ser2net a real port) to TCP. As the client of `--create --raw`: the test
plays that other machine through socat's pty, paced like a cable; the launcher's game takes
the start, the hand-over and the loss from it, and sends it exactly the bytes of a start, a
hand-over and a "Perdiste". As a bridge that `--join --raw` reaches (socat listening, a game on its
pty): silent until its player starts, or speaking first, it plays raw, and a lost link names
the connection."""

import os
import subprocess
import time

import netplay as net
import watching as w
import wholeprog as wp

CONTINUA = b"Continua"


class SocatEnd:
    """socat's pty joined to the launcher's TCP port; the test holds the pty as its serial port."""

    def __init__(self, t, port, name):
        self.link = os.path.join(t.screen.artifacts, f"{name}-pty")
        self.err = open(os.path.join(t.screen.artifacts, f"{name}-socat.stderr"), "wb")
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.link}", f"tcp:127.0.0.1:{port},nodelay"],
            stdin=subprocess.DEVNULL, stdout=self.err, stderr=self.err, start_new_session=True)
        wp.wait_for("socat's pty", lambda: os.path.exists(self.link), timeout=10)
        self.master = os.open(self.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def unplug(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def stop(self):
        self.unplug()
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.err.close()


def waiting_launcher(t, name):
    port = net.free_port()
    a = net.launcher(t, "--create", "--raw", "--address", "127.0.0.1", "--port", str(port), name=name)
    net.wait_said(a, "Esperando")
    peer = SocatEnd(t, port, name)
    t.started.append(peer)
    line = t.line(peer)
    board, pid = net.game_window(t, a)
    return a, line, board, pid


def socat_plays_against_the_launcher(t):
    # The other machine presses first; the game answers with its start and "iniciado".
    a, line, board, pid = waiting_launcher(t, "against-socat")
    line.send(0, b"Empezado")
    w.wait_state(a, "Empezado shown", lambda s: s.label3 == b"Empezado", pid=pid)
    board.w.click_start()
    wp.wait_for("the start", lambda: line.sent(0) == b"Empezadoiniciado", timeout=10)
    time.sleep(0.3)  # a quiet moment: nothing more after the start
    wp.check(line.sent(0) == b"Empezadoiniciado", line.sent(0))

    # The other machine misses and hands over; the game's player misses in turn.
    line.send(0, CONTINUA * 24)
    w.wait_state(a, "the board unlocked", lambda s: len(s.clickable()) == 24, pid=pid)
    time.sleep(0.2 + 192 * wp.BYTE_TIME)  # each Continua turns the cards down again: play after the last
    started = time.monotonic()
    slot, miss_at = board.turn_until_a_miss()
    handover = wp.wait_for("the hand-over", lambda: line.first_time(0, since=miss_at), timeout=6)
    wp.check(2.0 <= handover - miss_at <= 3.3, f"hand-over {handover - miss_at:.3f} s after the miss")
    wp.wait_for("24 Continua", lambda: line.sent(0, since=miss_at) == CONTINUA * 24, timeout=5)
    time.sleep(0.3)  # a quiet moment: nothing more after the hand-over
    wp.check(line.sent(0, since=started) == CONTINUA * 24, line.sent(0, since=started))

    # The other machine wins: the game shows its loss and ends normally.
    line.send(0, b"Perdiste")
    t.screen.keys(t.screen.window("Fin de juego", pid), "Return")
    wp.check(a.wait(15) == 0, "the launcher did not end with status 0 after a lost game")

    # A game that wins sends "Perdiste" alone (Duplinca, all its cards turned before a start).
    a, line, board, pid = waiting_launcher(t, "beats-socat")
    for s in range(24):
        board.w.click_slot(s)
        time.sleep(0.05)  # a player's pace
    box = t.screen.window("Fin del juego", pid)
    wp.wait_for(lambda: f"Perdiste alone on the line (sent: {line.sent(0)!r})", lambda: line.sent(0) == b"Perdiste",
                timeout=5)
    t.screen.keys(box, "Return")
    wp.check(a.wait(15) == 0, "the launcher did not end with status 0 after a won game")


class Bridge:
    """socat listening on the loopback with a pty at its other end, and a game on that pty:
    another machine whose serial port a bridge puts on the network."""

    def __init__(self, t, name, place):
        self.port = net.free_port()
        link = os.path.join(t.screen.artifacts, f"{name}-bridge-pty")
        self.err = open(os.path.join(t.screen.artifacts, f"{name}-bridge.stderr"), "wb")
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={link}", f"tcp-listen:{self.port},bind=127.0.0.1,reuseaddr,nodelay"],
            stdin=subprocess.DEVNULL, stdout=self.err, stderr=self.err, start_new_session=True)
        t.started.append(self)
        wp.wait_for("the bridge's pty", lambda: os.path.exists(link), timeout=10)
        self.path = os.path.realpath(link)  # what the game gets as its /dev/ttyS0
        self.game = w.start(t, "duplinca", self, name=f"{name}-bridged")
        self.board = wp.Board(t.screen.window(wp.TITLE, self.game.pid))
        self.board.w.move(10 + 440 * place, 10)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.err.close()


def a_joiner_plays_through_a_raw_bridge(t):
    silent, speaking = Bridge(t, "silent", 0), Bridge(t, "speaking", 1)
    speaking.board.w.click_start()  # its "Empezado" waits in the bridge for the connection
    w.wait_state(speaking.game, "its start pressed", lambda s: not s.start_enabled)
    joiners = []
    for bridge, place in ((silent, 0), (speaking, 1)):
        b = net.launcher(t, "--join", f"127.0.0.1:{bridge.port}", "--raw", "--zelpo", name=f"joins-{bridge.game.name}")
        board, pid = net.game_window(t, b)
        board.w.move(10 + 440 * place, 405)
        joiners.append((b, board, pid))
    (b1, board1, pid1), (b2, board2, pid2) = joiners
    # The silent bridge's game starts now, as over a cable.
    board1.w.click_start()
    w.wait_state(silent.game, "Empezado shown", lambda s: s.label3 == b"Empezado")
    silent.board.w.click_start()
    w.wait_state(b1, "the board unlocked", lambda s: len(s.clickable()) == 24, pid=pid1)
    # The speaking one's game started before the launcher's was there, as a player who presses
    # before the other program runs: the start sorts itself out, one board unlocked.
    board2.w.click_start()
    unlocked = {program.name: (program, pid) for program, pid in ((speaking.game, None), (b2, pid2))}

    def boards_unlocked():
        states = {name: w.last(program, pid) for name, (program, pid) in unlocked.items()}
        return [name for name, s in states.items() if s and len(s.clickable()) == 24]
    wp.wait_for("a board unlocked after a bridge that spoke first", boards_unlocked, timeout=15)
    time.sleep(0.5)  # a quiet moment, for a second board that would unlock
    wp.check(len(boards_unlocked()) == 1, boards_unlocked())
    for b in (b1, b2):
        wp.check("Conectado con 127.0.0.1." in net.output(b) and "Esperando a que" not in net.output(b), net.output(b))

    # The bridged game closed and its bridge stopped: the launcher's game names the connection.
    silent.board.w.close()
    silent.game.ends_with(0, 15)
    silent.stop()
    net.lost_link_box(t, b1, pid1, peer="127.0.0.1")
    b1.ends_with(1, 15)


def socat_plays_both_ways(t):
    socat_plays_against_the_launcher(t)
    a_joiner_plays_through_a_raw_bridge(t)


if __name__ == "__main__":
    wp.main(socat_plays_both_ways)
