# SPDX-License-Identifier: GPL-3.0-or-later
"""socat on the other end of the network launcher, as the README's recipe runs it on a machine
that bridges a pty (or ser2net a real port) to TCP: the test plays that other machine through
socat's pty, paced like a cable. The launcher's game takes the start, the hand-over and the
loss from it, and sends it exactly the bytes of a start, a hand-over and a "Perdiste"."""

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
    a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), name=name)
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
    time.sleep(0.3)
    assert line.sent(0) == b"Empezadoiniciado", line.sent(0)

    # The other machine misses and hands over; the game's player misses in turn.
    line.send(0, CONTINUA * 24)
    w.wait_state(a, "the board unlocked", lambda s: len(s.clickable()) == 24, pid=pid)
    time.sleep(0.2 + 192 * wp.BYTE_TIME)  # each Continua turns the cards down again: play after the last
    started = time.monotonic()
    slot, miss_at = board.turn_until_a_miss()
    handover = wp.wait_for("the hand-over", lambda: line.first_time(0, since=miss_at), timeout=6)
    assert 2.0 <= handover - miss_at <= 3.3, f"hand-over {handover - miss_at:.3f} s after the miss"
    wp.wait_for("24 Continua", lambda: line.sent(0, since=miss_at) == CONTINUA * 24, timeout=5)
    time.sleep(0.3)
    assert line.sent(0, since=started) == CONTINUA * 24, line.sent(0, since=started)

    # The other machine wins: the game shows its loss and ends normally.
    line.send(0, b"Perdiste")
    t.screen.keys(t.screen.window("Fin de juego", pid), "Return")
    assert a.wait(15) == 0, "the launcher did not end with status 0 after a lost game"

    # A game that wins sends "Perdiste" alone (Duplinca, all its cards turned before a start).
    a, line, board, pid = waiting_launcher(t, "beats-socat")
    for s in range(24):
        board.w.click_slot(s)
        time.sleep(0.05)
    box = t.screen.window("Fin del juego", pid)
    time.sleep(0.3)
    assert line.sent(0) == b"Perdiste", line.sent(0)
    t.screen.keys(box, "Return")
    assert a.wait(15) == 0, "the launcher did not end with status 0 after a won game"


if __name__ == "__main__":
    wp.main(socat_plays_against_the_launcher)
