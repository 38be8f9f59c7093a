# SPDX-License-Identifier: GPL-3.0-or-later
"""A peer faster than any cable is no cable: a client on the loopback that joins a waiting
`duplinca-red --create` and sends junk faster than 960 bytes a second (a megabyte at once and
closed, or twice the line's speed on and on) is cut once it is more than about 3 s of the line
ahead: the launcher says so, its game shows its lost-link box, and the launcher ends with
status 1, within seconds instead of the 18 minutes a megabyte takes on the line."""

import socket
import threading
import time

import netplay as net
import wholeprog as wp

# The fast peers are raw clients: a waiting --create takes them only when told to.
RAW_CLIENT_OPTIONS = ("--raw",)
SAID = "duplinca-red: el otro ordenador envía más deprisa que un cable serie: se corta la conexión."
SOON = 20.0  # seconds, a wide margin over the 3 s of the bound


class FastPeer:
    """Joins the port and sends junk: `burst` bytes at once and then closes, or, without a
    burst, `rate` bytes a second until the launcher cuts it (bounded in time)."""

    def __init__(self, port, burst=None, rate=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.burst, self.rate = burst, rate
        self.cut_after = None  # seconds from the first byte to the launcher's close
        self.thread = threading.Thread(target=self._send, daemon=True)
        self.thread.start()

    def _send(self):
        junk = bytes(range(65, 91)) * 40  # 1040 bytes that make no word
        started = time.monotonic()
        try:
            if self.burst:
                self.sock.sendall((junk * (self.burst // len(junk) + 1))[:self.burst])
                self.sock.shutdown(socket.SHUT_WR)
                self.sock.recv(1)  # the launcher's close
            else:
                while time.monotonic() - started < 60:
                    self.sock.sendall(junk[:self.rate // 10])
                    time.sleep(0.1)  # the rate, in tenths of a second
        except OSError:
            pass
        self.cut_after = time.monotonic() - started
        self.sock.close()

    def stop(self):
        self.thread.join(SOON + 60)


def a_peer_faster_than_a_cable_is_cut(t):
    cases = (("megabyte", dict(burst=1 << 20)), ("twice-the-line", dict(rate=2 * 960)))
    started = []
    for name, junk in cases:
        port = net.free_port()
        a = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(port), *RAW_CLIENT_OPTIONS,
                         name=f"waits-{name}")
        net.wait_said(a, "Esperando")
        peer = FastPeer(port, **junk)
        t.started.append(peer)
        started.append((a, peer, time.monotonic()))
    for a, peer, since in started:
        _, pid = net.game_window(t, a)
        net.lost_link_box(t, a, pid, timeout=SOON)
        took = time.monotonic() - since
        wp.check(a.wait(15) == 1, f"{a.name}: a cut peer did not end with status 1")
        wp.check(net.output(a).count(SAID) == 1, net.output(a))
        wp.check(took < SOON, f"{a.name}: cut after {took:.0f} s")
        peer.stop()
        # Twice the line's speed gets 3 s ahead after 3 s; the bound is not a first burst.
        if peer.rate:
            wp.check(peer.cut_after is not None and peer.cut_after >= 2.5, f"cut after {peer.cut_after} s")


if __name__ == "__main__":
    wp.main(a_peer_faster_than_a_cable_is_cut)
