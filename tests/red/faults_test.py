# SPDX-License-Identifier: GPL-3.0-or-later
"""The network launcher's faults end as the cable's do. A join that cannot be made (refused, no
route, no such name, no answer within 10 s) says why and ends with status 1, before any game
starts; so does a wrong command line, which quotes what was typed with its control
characters written out; a launcher stopped
while it waits ends as the signal, its waiting game with it. The peer's game
killed, or the peer's launcher killed: the lost-link box and status 1, and a killed launcher
leaves no game behind. A peer whose machine stops answering (network namespaces joined by a
veth pair, one link taken down, the launchers' dead-peer time shortened to 5 s) is noticed. A
peer's game that is merely stopped (SIGSTOP) is a player who waits; a launcher stopped while
its game is stopped still ends it."""

import os
import select
import signal
import socket
import time

import netplay as net
import watching as w
import wholeprog as wp

DEAD_PEER = 5  # seconds, for the tests only; the launchers use 30


def joins_that_fail_say_why(t, ns):
    closed = net.free_port()
    cases = [  # arguments, the network namespace, what it says, its status
        (["--help"], None, "Uso: duplinca-red [--create", 0),
        (["--version"], None, "duplinca-red 1.00", 0),
        (["--join", "127.0.0.1", "--port", "1"], None, "--port y --address son de --create", 1),
        (["--join", "127.0.0.1:65536"], None, "el puerto de --join ha de ser un número de 1 a 65535: 127.0.0.1:65536", 1),
        (["--join", "127.0.0.1", "--join", "127.0.0.2"], None, "la opción --join va una sola vez", 1),
        # A title and a bell for the terminal, if it were echoed as typed.
        (["--join", "mesa\x1b]2;x\x07"], None, "no es un ordenador ni un ordenador:puerto: mesa\\x1B]2;x\\x07", 1),
        (["--join", f"127.0.0.1:{closed}"], None, f"127.0.0.1 (puerto {closed}): nada contestó en esa dirección y puerto", 1),
        (["--join", f"[::1]:{closed}"], None, f"::1 (puerto {closed}): nada contestó en esa dirección y puerto", 1),
        (["--join", "nohay.invalid"], None, "No se encuentra ningún ordenador llamado «nohay.invalid»", 1),
        (["--join", "10.78.0.1"], ns.names[1], "No hay ruta hasta 10.78.0.1 (puerto 5600)", 1),
    ]
    started = [(net.launcher(t, *args, name=f"fails-{i}", netns=netns), says, status)
               for i, (args, netns, says, status) in enumerate(cases)]
    # Stopped while it waits, a launcher ends as that signal, its waiting game with it.
    waiting = net.launcher(t, "--create", "--address", "127.0.0.1", "--port", str(net.free_port()), name="stopped-waiting")
    net.wait_said(waiting, "Esperando")
    waiting_game = net.game_pid(waiting)
    os.kill(waiting.pid, signal.SIGTERM)
    waiting.ends_with(-signal.SIGTERM, 15)
    wp.check(wp.gone(waiting_game), "the game of a launcher stopped while it waited is still there")
    # No display to open: said once, status 1, before anything waits or connects.
    status, out, err = wp.run_briefly(t.screen, [os.path.join(t.bin, "duplinca-red"), "--join", "127.0.0.1"],
                                      {"DISPLAY": None, "WAYLAND_DISPLAY": None})
    wp.check(status == 1 and err.count("pantalla") == 1 and "Conectado" not in out, (status, out, err))
    for program, says, status in started:
        got = program.wait(20)
        wp.check(got == status and says in net.output(program), (program.name, got, net.output(program)))
        wp.check("\x1b" not in net.output(program) and "\x07" not in net.output(program), program.name)
        wp.check("probe: dialog" not in net.output(program), f"{program.name} showed a window")


class Unanswering:
    """A listener on the loopback whose queue is full, so that the kernel drops each new SYN:
    a machine that does not answer. Its connect is made before the rest and judged after."""

    def __init__(self, t):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(0)
        port = self.server.getsockname()[1]
        self.fillers = []
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", port))
            self.fillers.append(filler)

        def queue_full():  # the first filler's handshake done: the kernel drops each SYN from then on
            _, ready, _ = select.select([], self.fillers, [], 0)
            return any(f.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0 for f in ready)
        wp.wait_for("the listener's queue full", queue_full, timeout=10)
        self.started = time.time()
        self.program = net.launcher(t, "--join", f"127.0.0.1:{port}", name="joins-unanswering")
        t.started.append(self)

    def judge(self):
        self.program.ends_with(1, 30)
        took = os.path.getmtime(self.program.stderr_path) - self.started  # when it said so
        wp.check("127.0.0.1 no contesta: se esperó 10 s." in net.output(self.program), net.output(self.program))
        wp.check(took >= 9.5, f"gave up after {took:.1f} s")

    def stop(self):
        for s in [self.server, *self.fillers]:
            s.close()


def a_game_between(t, name, place, create=(), join=(), netns=None, address="127.0.0.1", dead_peer=None):
    """Two launchers, both games started, the first's board unlocked."""
    port = net.free_port() if netns is None else 5600
    a = net.launcher(t, "--create", "--address", address, "--port", str(port), *create, name=f"{name}-a",
                     netns=netns and netns.names[0], dead_peer_seconds=dead_peer)
    net.wait_said(a, "Esperando")
    b = net.launcher(t, "--join", f"{address}:{port}", "--zelpo", *join, name=f"{name}-b",
                     netns=netns and netns.names[1], dead_peer_seconds=dead_peer)
    (board_a, pid_a), (board_b, pid_b) = net.game_window(t, a), net.game_window(t, b)
    board_a.w.move(10 + 440 * place, 10)
    board_b.w.move(10 + 440 * place, 405)
    board_a.w.click_start()
    w.wait_state(b, "Empezado shown", lambda s: s.label3 == b"Empezado", pid=pid_b)
    board_b.w.click_start()
    w.wait_state(a, "the first board unlocked", lambda s: len(s.clickable()) == 24, pid=pid_a)
    return (a, board_a, pid_a), (b, board_b, pid_b)


def a_killed_peer_is_a_lost_link(t):
    # The peer's game killed: its launcher hangs up. The peer's launcher killed: the kernel
    # closes its connection, and its game goes with it.
    (a1, _, pid_a1), (b1, _, pid_b1) = a_game_between(t, "game-killed", 0)
    (a2, _, pid_a2), (b2, _, pid_b2) = a_game_between(t, "launcher-killed", 1)
    os.kill(pid_b1, signal.SIGKILL)
    os.kill(b2.pid, signal.SIGKILL)
    for a, pid in ((a1, pid_a1), (a2, pid_a2)):
        net.lost_link_box(t, a, pid)
        wp.check(a.wait(15) == 1, f"{a.name}: a lost link did not end with status 1")
    wp.check(b1.wait(15) == 1, "the launcher of a killed game did not end with status 1")
    b2.ends_with(-signal.SIGKILL, 15)
    wp.wait_for("the killed launcher's game gone", lambda: wp.gone(pid_b2), timeout=10)


def a_stopped_peer_waits_and_a_silent_one_is_lost(t, ns):
    (a, board_a, pid_a), (b, board_b, pid_b) = a_game_between(t, "stopped", 0, dead_peer=DEAD_PEER)
    (c, _, pid_c), (d, _, pid_d) = a_game_between(t, "silent", 1, netns=ns, address=ns.ADDRESSES[0],
                                                 dead_peer=DEAD_PEER)

    # The peer's machine stops answering: both ends notice within the dead-peer time.
    ns.pull(1)
    pulled = time.monotonic()

    # Meanwhile the peer's game is stopped while the turn comes to it: its machine answers,
    # so this is a player who waits, longer than the dead-peer time.
    os.kill(pid_b, signal.SIGSTOP)
    try:
        board_a.turn_until_a_miss()
        w.wait_state(a, "the first board locked", lambda s: s.locked() and not s.face_up_in_play(), pid=pid_a)
        for program, pid in ((c, pid_c), (d, pid_d)):
            net.lost_link_box(t, program, pid, timeout=3 * DEAD_PEER + 10)
            wp.check(program.wait(15) == 1, f"{program.name}: a silent peer did not end with status 1")
        noticed = time.monotonic() - pulled
        wp.check(noticed < 3 * DEAD_PEER + 10, f"the silent peer noticed after {noticed:.0f} s")
        time.sleep(max(0.0, 2 * DEAD_PEER - (time.monotonic() - pulled)))  # past twice the dead-peer time
        wp.check(a.running() and b.running() and net.LOST not in net.output(a), "a stopped peer counted as lost")
    finally:
        os.kill(pid_b, signal.SIGCONT)
    w.wait_state(b, "the waiting turn taken", lambda s: len(s.clickable()) > 0, pid=pid_b)

    # The launcher stopped while its game is stopped still ends it; the peer is told.
    os.kill(pid_a, signal.SIGSTOP)
    os.kill(a.pid, signal.SIGTERM)
    a.ends_with(-signal.SIGTERM, 15)
    wp.wait_for("the stopped game ended", lambda: wp.gone(pid_a), timeout=10)
    net.lost_link_box(t, b, pid_b)
    b.ends_with(1, 15)


def network_faults_end_as_the_cable_does(t):
    ns = net.namespaces(t, "rf")
    unanswering = Unanswering(t)  # ten seconds, while the rest goes on
    joins_that_fail_say_why(t, ns)
    a_killed_peer_is_a_lost_link(t)
    a_stopped_peer_waits_and_a_silent_one_is_lost(t, ns)
    unanswering.judge()


if __name__ == "__main__":
    wp.main(network_faults_end_as_the_cable_does)
