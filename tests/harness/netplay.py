# SPDX-License-Identifier: GPL-3.0-or-later
"""What the network launcher's tests add to wholeprog: duplinca-red started in a mount namespace
like any program (its /dev/ttyS0 is /dev/null: its game plays on the launcher's own pty), the
game it forks, its dialog pressed with access keys, a side of a game played with a known deal,
a tap that sits on a loopback connection and logs each direction with times, a thread's
sockets made inside a namespace, and network namespaces joined by a veth pair. Traffic goes to
the loopback or into those namespaces only, and names are looked up in /etc/hosts only."""

import collections
import contextlib
import ctypes
import os
import re
import select
import socket
import subprocess
import threading
import time

import watching as w
import wholeprog as wp

WORDS = (b"Empezado", b"iniciado", b"Continua", b"Perdiste")
LOST = "Se ha perdido la conexión con el otro equipo"
ACCEPTED = b"acepta\n"
DIALOG = "Duplinca en red"
CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL(None, use_errno=True)


def greeting(build):
    """What a launcher of this build says before the cable."""
    return f"duplinca-red/1 1.00 {build} rev=2\n".encode()


def nsswitch(t):
    path = os.path.join(t.screen.artifacts, "nsswitch.conf")
    with open(path, "w") as f:
        f.write("passwd: files\ngroup: files\nshadow: files\nhosts: files\nnetworks: files\n")
    return path


def no_system_bus(t):
    """A system bus address where no bus listens, in the run's short runtime folder."""
    return "unix:path=" + os.path.join(t.runtime, "no-system-bus")


def launcher(t, *args, name, netns=None, dead_peer_seconds=None, bus=None, env_extra=None):
    """duplinca-red with these arguments, the window watcher loaded into its game. Its system
    bus is `bus`, one the test made, or none: nothing reaches this machine's own Avahi. Its dialog's
    way through ICE asks a STUN server on the namespace's own loopback unless told another, never
    the public ones."""
    if not {"--create", "--join", "--stun"} & set(args):
        args = ("--stun", "127.0.0.1", *args)
    nobus = no_system_bus(t)
    env = dict(QT_QPA_GENERIC_PLUGINS=w.PLUGINS, NSSWITCH=nsswitch(t), DBUS_SYSTEM_BUS_ADDRESS=bus or nobus,
               **(env_extra or {}))
    if dead_peer_seconds:
        env.update(DUPLINCA_RED_DEAD_PEER_SECONDS=str(dead_peer_seconds))
    prefix = ["ip", "netns", "exec", netns] if netns else []
    p = wp.Program(t.screen, prefix + [os.path.join(t.bin, "duplinca-red"), *args], None, name, env_extra=env)
    t.started.append(p)
    return p


def output(program):
    return program.stderr()  # standard output and error share one file


def wait_said(program, text, timeout=15.0):
    wp.wait_for(f"{program.name} to say {text!r} (said: {output(program)!r})",
                lambda: text in output(program), timeout)


def said_code(program, timeout=15.0):
    """The game's code a waiting launcher said it asks for, as it said it ("K7QM-X4RP"), once said."""
    said = re.compile(r"Quien se una ha de dar el código de la partida, ([A-Z0-9]{4}-[A-Z0-9]{4})\.")
    found = wp.wait_for(f"{program.name} to say its code (said: {output(program)!r})",
                        lambda: said.search(output(program)), timeout)
    return found[1]


def game_pid(program, timeout=15.0):
    """The game the launcher forked: its one child."""
    def child():
        with contextlib.suppress(FileNotFoundError):
            with open(f"/proc/{program.pid}/task/{program.pid}/children") as f:
                pids = f.read().split()
            return int(pids[0]) if pids else None
    return wp.wait_for(f"{program.name}'s game", child, timeout)


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    with socket.socket(family) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def game_window(t, program, timeout=30.0):
    """The launcher's game window and its pid, once it shows: the pid its watcher reports, the
    game's own (the launcher may have more than one child by then)."""
    def watched():
        found = w.states(program)
        return found[0].pid if found else None
    pid = wp.wait_for(f"{program.name}'s game to show", watched, timeout)
    return wp.Board(t.screen.window(wp.TITLE, pid)), pid


def dialog_of(t, program, x):
    """The launcher's dialog, once shown, moved to x."""
    window = t.screen.window(DIALOG, program.pid)
    window.move(x, 10)
    return window


def press(t, window, keys):
    """An access key: Qt animates the button and clicks it some 100 ms later."""
    t.screen.keys(window, keys)
    time.sleep(0.4)  # past Qt's animated press


def lost_link_box(t, program, pid, timeout=20.0, peer=None):
    """The game's Spanish lost-link box: checked, answered; the launcher then ends. It names
    the connection (with `peer`, when given), never the launcher's own pty."""
    def shown():
        for line in output(program).splitlines():
            if line.startswith("probe: dialog") and LOST in line:
                return line
        return None
    line = wp.wait_for(f"{program.name}'s lost-link box", shown, timeout)
    wp.check("button=Aceptar" in line, line)
    wp.check(f"(conexión con {peer or ''}" in line and "puerto serie" not in line, line)
    title = line.split("\t")[1]
    box = t.screen.window(title, pid)
    t.screen.keys(box, "Return")


def joined_then_left(t, creator, joiner, peer, both_start=False):
    """The two games of a waiting launcher and of the one that joined it: their windows side by
    side, the joiner's player presses start, which the creator's reads (with `both_start`, the
    creator's player then presses it too, which unlocks the joiner's board), and closes his
    window: his launcher ends with 0, and the creator's game shows its lost-link box, naming
    `peer`, and its launcher ends with 1."""
    (board_a, pid_a), (board_b, pid_b) = game_window(t, creator), game_window(t, joiner)
    board_a.w.move(10, 100)
    board_b.w.move(560, 100)
    board_b.w.click_start()
    w.wait_state(creator, "Empezado shown", lambda s: s.label3 == b"Empezado", pid=pid_a)
    if both_start:
        board_a.w.click_start()
        w.wait_state(joiner, "the board unlocked", lambda s: len(s.clickable()) == 24, pid=pid_b)
    board_b.w.close()
    joiner.ends_with(0, 15)
    lost_link_box(t, creator, pid_a, peer=peer)
    creator.ends_with(1, 15)


class Side:
    """One launcher of a game, its game window and what its watcher says."""

    def __init__(self, t, program, place=None):
        """The window moved to `place` (x, y), or left where it is."""
        self.program, self.screen = program, t.screen
        board, self.pid = game_window(t, program)
        self.board = board
        if place is not None:
            board.w.move(*place)

    def wait(self, what, check, timeout=30.0):
        return w.wait_state(self.program, what, check, timeout=timeout, pid=self.pid)

    def deal(self):
        """The slots of each face, once dealt: twelve pairs."""
        dealt = self.wait("the deal", lambda s: s.faces and len(set(s.faces)) == 12)
        pairs = collections.defaultdict(list)
        for slot, face in enumerate(dealt.faces):
            pairs[face].append(slot)
        wp.check(all(len(slots) == 2 for slots in pairs.values()), dealt.faces)
        return list(pairs.values())

    def turn(self, slot):
        wp.check(self.board.try_turn(slot, timeout=3), f"{self.program.name}: slot {slot} did not turn")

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
            wp.check(side.program.wait(20) == 0, f"{side.program.name} did not end with status 0")
        wp.check(LOST not in output(other.program), f"{other.program.name} saw a lost link")

    def unlocked(self):
        self.wait("the board unlocked", lambda s: len(s.clickable()) == 24)
        time.sleep(0.4)  # the rest of the 24 Continua turn the cards down again: play after them


class Tap:
    """Sits on a loopback connection: takes one connection and makes one to `target`, carries
    the bytes both ways unchanged and unpaced, and logs them as they pass: direction 0 from the
    joining side, 1 from the side joined. What each side says before the cable, `said_first`,
    is checked and left out of what sent() gives."""

    def __init__(self, target, said_first=(b"", b"")):
        self.target = target
        self.said_first = said_first
        self.server = socket.socket(socket.AF_INET)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.log = []  # (time, direction, bytes)
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.server.settimeout(30)
        try:
            joined, _ = self.server.accept()
        except OSError:
            return
        self.server.close()
        ahead = socket.create_connection(self.target, timeout=10)
        socks = [joined, ahead]
        open_ = [True, True]
        while not self.stopping and any(open_):
            ready, _, _ = select.select([s for s, o in zip(socks, open_) if o], [], [], 0.1)
            for s in ready:
                i = socks.index(s)
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                now = time.monotonic()
                if data:
                    with self.lock:
                        self.log.append((now, i, data))
                    socks[1 - i].sendall(data)
                else:
                    open_[i] = False
                    with contextlib.suppress(OSError):
                        socks[1 - i].shutdown(socket.SHUT_WR)
        for s in socks:
            s.close()

    def sent(self, direction, since=0.0):
        with self.lock:
            data = b"".join(d for t, e, d in self.log if e == direction and t >= since)
        first = self.said_first[direction] if since == 0.0 else b""
        wp.check(data[:len(first)] == first[:len(data)], f"not {first!r} before the cable: {data!r}")
        return data[len(first):]

    def pieces(self, direction, since=0.0):
        """The bytes as each read of the tap took them off the connection, without what was said
        before the cable, as sent() leaves it out."""
        with self.lock:
            found = [d for t, e, d in self.log if e == direction and t >= since]
        skip = len(self.said_first[direction]) if since == 0.0 else 0
        cable = []
        for piece in found:
            taken = min(skip, len(piece))
            skip -= taken
            if piece[taken:]:
                cable.append(piece[taken:])
        return cable

    def times(self, direction, since=0.0):
        """The time of each byte as it passed."""
        with self.lock:
            return [t for t, e, d in self.log if e == direction and t >= since for _ in d]

    def first_time(self, direction, since=0.0):
        found = self.times(direction, since)
        return found[0] if found else None

    def stop(self):
        self.stopping = True
        with contextlib.suppress(OSError):
            self.server.close()
        self.thread.join(5)


@contextlib.contextmanager
def inside(netns):
    """This thread in the namespace: the sockets made meanwhile stay there."""
    here = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    there = os.open(f"/run/netns/{netns}", os.O_RDONLY)
    try:
        if libc.setns(there, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        yield
    finally:
        wp.check(libc.setns(here, CLONE_NEWNET) == 0, "back to the test's own network")
        os.close(here)
        os.close(there)


def until_closed(s, timeout):
    """What the launcher said on this connection until it closed it; None if it did not."""
    heard, end = b"", time.monotonic() + timeout
    s.settimeout(0.2)
    while time.monotonic() < end:
        try:
            data = s.recv(4096)
        except socket.timeout:
            continue
        except ConnectionResetError:
            return heard
        if not data:
            return heard
        heard += data
    return None


def words(data):
    """The words that these bytes are, run together, or an assertion that they are not."""
    found = [data[i:i + 8] for i in range(0, len(data), 8)]
    wp.check(all(wd in WORDS for wd in found), f"not whole words: {data!r}")
    return found


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, timeout=10)


class Namespaces:
    """Two network namespaces joined by a veth pair, 10.77.0.1 and 10.77.0.2 unless other
    `addresses` are given; removed at stop(). `switched`, each is joined by a veth pair to a
    third namespace instead, the wire, whose bridge "net" joins them, so that a lab can put
    something between them there. Their names and the links' hold this run's process id, so
    that two runs side by side on one machine never meet; only what this run made is removed,
    also when making it fails."""

    ADDRESSES = ("10.77.0.1", "10.77.0.2")

    def __init__(self, tag, switched=False, addresses=ADDRESSES):
        run = os.getpid()
        self.ADDRESSES = addresses
        self.names = (f"duplinca-{tag}-{run}-a", f"duplinca-{tag}-{run}-b")
        self.links = (f"dpl{tag}{run}a", f"dpl{tag}{run}b")  # within Linux's 15 characters
        self.wire = f"duplinca-{tag}-{run}-w" if switched else None
        self.wire_links = tuple(link + "w" for link in self.links)  # the links' ends in the wire
        wp.check(all(len(link) <= 15 for link in self.links + self.wire_links), self.links)
        self.made = []
        try:
            for n in self.names + ((self.wire,) if switched else ()):
                ip("netns", "add", n)
                self.made.append(n)
            if switched:
                ip("-n", self.wire, "link", "add", "net", "type", "bridge")
                ip("-n", self.wire, "link", "set", "net", "up")
                for n, link, end in zip(self.names, self.links, self.wire_links):
                    ip("link", "add", link, "netns", n, "type", "veth", "peer", "name", end, "netns", self.wire)
                    ip("-n", self.wire, "link", "set", end, "master", "net", "up")
            else:
                ip("link", "add", self.links[0], "netns", self.names[0], "type", "veth",
                   "peer", "name", self.links[1], "netns", self.names[1])
            for n, link, address in zip(self.names, self.links, self.ADDRESSES):
                ip("-n", n, "link", "set", "lo", "up")
                ip("-n", n, "addr", "add", address + "/24", "dev", link)
                ip("-n", n, "link", "set", link, "up")
        except BaseException:
            self.stop()
            raise

    def pull(self, which):
        """Takes one side's link down: that machine stops answering."""
        ip("-n", self.names[which], "link", "set", self.links[which], "down")

    def stop(self):
        # The veth pairs, bridges and taps go with their namespaces.
        while self.made:
            subprocess.run(["ip", "netns", "del", self.made.pop()], capture_output=True, timeout=10)


def namespaces(t, tag):
    ns = Namespaces(tag)
    t.started.append(ns)
    return ns
