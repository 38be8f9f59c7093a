# SPDX-License-Identifier: GPL-3.0-or-later
"""What the fault tests add to wholeprog: programs started with the window watcher (a plugin
that reports the game window's state on standard error whenever it changes), that state read
back (two windows' states side by side too), a player who remembers the faces it has seen, the
line fed without pacing, and the processor time, memory and open files of a program, read from
/proc as wide-margin detectors of a busy loop or of growth without bound."""

import hashlib
import os
import select
import time

import wholeprog as wp

PLUGINS = "duplincaprobe,duplincawatch"

# A back shown (face down), a back enabled (clickable), a face area enabled (in play).
DOWN, CLICKABLE, IN_PLAY = 1, 2, 4


def start(t, build, port, name=None):
    """A program with the dialog probe and the watcher. Under the sanitizers it makes no leak
    check at its end: LeakSanitizer's own tracer crashed there now and then after these longer
    runs (a signal 11 inside the tracer, not in the program); the other whole-program tests
    and the unit tests look for leaks."""
    env = dict(QT_QPA_GENERIC_PLUGINS=PLUGINS)
    if os.environ.get("ASAN_OPTIONS"):
        env.update(ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    p = wp.Program(t.screen, [os.path.join(t.bin, build)], port, name or build, env_extra=env)
    t.started.append(p)
    return p


# What start() and the network tests add to a program's environment for State.faces.
WITH_FACES = {"DUPLINCA_WATCH_FACES": "1"}


def two_programs(t, first, second):
    """Two programs joined by the test's relay, their windows side by side: (ports, line,
    programs, boards), the first's in each pair first."""
    ports = t.pty(), t.pty()
    line = t.line(*ports)
    programs = start(t, first, ports[0], name="first"), start(t, second, ports[1], name="second")
    boards = tuple(wp.Board(win) for win in t.screen.side_by_side(*programs))
    return ports, line, programs, boards


class State:
    """One report of the watcher: the window as the player saw it at `time`."""

    def __init__(self, line):
        fields = line.split("\t")
        self.time, self.pid = float(fields[1]), int(fields[2])
        values = dict(f.split("=", 1) for f in fields[3:])
        self.label1 = values["Label1"]
        self.label1_visible = values["visible"] == "1"
        self.label3 = bytes.fromhex(values["Label3"])
        self.plain = values["plain"] == "1"
        self.start_enabled = values["Command1"] == "1"
        self.slots = [int(c) for c in values["slots"]]
        self.modal = values["modal"]
        self.faces = values["faces"].split(",") if "faces" in values else None  # with_faces only
        self.key = "\t".join(fields[3:])  # everything but the time

    def in_play(self):
        return [i for i, s in enumerate(self.slots) if s & IN_PLAY]

    def clickable(self):
        """Slots a player can turn: in play, face down, back enabled."""
        return [i for i, s in enumerate(self.slots) if s == DOWN | CLICKABLE | IN_PLAY]

    def locked(self):
        return not any(s & CLICKABLE and s & DOWN and s & IN_PLAY for s in self.slots)

    def face_up_in_play(self):
        return [i for i, s in enumerate(self.slots) if s & IN_PLAY and not s & DOWN]

    def __repr__(self):
        return (f"<Label1={self.label1!r} Label3={self.label3[:40]!r} start={self.start_enabled} "
                f"slots={''.join(map(str, self.slots))} modal={self.modal!r} at {self.time:.2f}>")


def counting_before_the_start(state):
    """The count below zero, which it stays at until the game starts."""
    return state.label1.startswith("-")


def states(program, pid=None):
    found = []
    # Whole lines only: the last report may be read while its game is still writing it.
    for line in program.stderr().split("\n")[:-1]:
        if line.startswith("watch: "):
            s = State("watch:\t" + line[len("watch: "):])
            if pid is None or s.pid == pid:
                found.append(s)
    return found


def last(program, pid=None):
    found = states(program, pid)
    return found[-1] if found else None


def wait_state(program, what, check, timeout=15.0, pid=None, since=None):
    """Waits for the window to show a state that passes check(state): the latest state, or with
    `since`, the first shown from that moment on, so that a state shown for a moment is found
    however late the test looks."""
    def seen():
        if since is not None:
            return next((s for s in states(program, pid) if s.time >= since and check(s)), None)
        s = last(program, pid)
        return s if s is not None and check(s) else None
    return wp.wait_for(lambda: f"{program.name}: {what} (last seen: {last(program, pid)})", seen, timeout)


def assert_ticking(program, since, until=None, pid=None, gap=3.0):
    """The window went on counting: Label1 changed at least once every `gap` seconds between
    two times (it changes every second while the event loop runs)."""
    until = until or time.monotonic()
    times, previous = [since], None
    for s in states(program, pid):
        if since < s.time < until and previous is not None and s.label1 != previous:
            times.append(s.time)
        previous = s.label1
    times.append(until)
    longest = max(b - a for a, b in zip(times, times[1:]))
    wp.check(longest < gap,
             f"{program.name}'s Label1 stood still for {longest:.1f} s between {since:.1f} and {until:.1f}")


def assert_invariants(program, pid=None):
    """What ordinary play keeps: at most two cards in play face up, and a matched card face up.
    Behind an end box the game is over: the winning click ends before its card is turned."""
    for s in states(program, pid):
        if s.modal != "-":
            continue
        wp.check(len(s.face_up_in_play()) <= 2, f"{program.name}: more than two cards up: {s}")
        wp.check(all(v & DOWN == 0 for v in s.slots if not v & IN_PLAY), f"{program.name}: matched card down: {s}")


def unlocked(state):
    """A board open to its player: started, and not locked."""
    return state is not None and not state.start_enabled and not state.locked()


def merged(a, b):
    """The two windows' states side by side at every moment either changed."""
    events = sorted([(s.time, 0, s) for s in states(a)] + [(s.time, 1, s) for s in states(b)],
                    key=lambda e: e[0])
    latest, pairs = [None, None], []
    for _, side, s in events:
        latest[side] = s
        if None not in latest:
            pairs.append(tuple(latest))
    return pairs


class Player:
    """Plays one board: turns a card it knows to match when it can, else one it has not seen."""

    def __init__(self, board, pid, rng):
        self.board, self.pid, self.rng = board, pid, rng
        self.seen = {}  # slot -> a digest of its face

    def face(self, slot):
        return hashlib.sha1(repr(self.board.w.slot_image(slot)).encode()).digest()

    def play_one(self, state):
        down = set(state.clickable())
        if not down:
            return
        up = state.face_up_in_play()
        known = {s: f for s, f in self.seen.items() if s in down}
        choice = None
        if len(up) == 1 and up[0] in self.seen:
            choice = next((s for s, f in known.items() if f == self.seen[up[0]] and s != up[0]), None)
        if choice is None and not up:
            faces = {}
            for s, f in known.items():
                if f in faces:
                    choice = s
                    break
                faces[f] = s
        if choice is None:
            unseen = sorted(down - set(self.seen))
            choice = self.rng.choice(unseen or sorted(down))
        if self.board.try_turn(choice, timeout=1.0):
            self.seen[choice] = self.face(choice)


def write_unpaced(port, data, timeout=120.0, must_take=True):
    """Bytes straight into the pty as fast as the program takes them, with no pacing. Returns
    how many it took; unless `must_take`, what it has not taken by the time-out stays unsent."""
    view = memoryview(data)
    end = time.monotonic() + timeout
    while view:
        if time.monotonic() > end:
            if not must_take:
                break
            wp.fail(f"the program took only {len(data) - len(view)} of {len(data)} bytes in {timeout:.0f} s")
        _, ready, _ = select.select([], [port.master], [], 0.2)
        if ready:
            try:
                view = view[os.write(port.master, view[:4096]):]
            except BlockingIOError:
                pass
    return len(data) - len(view)


# ---------------------------------------------------------------- /proc

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def assert_idle(program, seconds=4.0, pid=None, share=0.3):
    """Over a few seconds the program used well under a core: a busy loop uses all of one."""
    pid = pid or program.pid
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    used = (cpu_seconds(pid) - before) / (time.monotonic() - start)
    wp.check(used < share, f"{program.name} used {used:.0%} of a core while it should have been waiting")


def measures_memory(pid):
    """False for a program built with AddressSanitizer, which holds freed memory back in a
    quarantine of up to 256 MB: its resident size says nothing of growth."""
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" not in f.read()


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    wp.fail(f"no VmRSS for {pid}")


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))
