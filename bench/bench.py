# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmarks of the built programs (not tests): start-up against a minimal Qt window, idle
processor time of a started, waiting game, the line's latency at a hand-over, and the same
through the network launcher on the loopback.

    sudo /usr/bin/python3 bench/bench.py [build-dir] [--runs N] [startup] [idle] [line] [network]

Every game runs as in the whole-program tests: under a private Xvfb, in a mount namespace
whose /dev/ttyS0 is a pty of the benchmark; with a private session bus, as on a desktop. Each
part prints a table of medians."""

import argparse
import contextlib
import json
import os
import random
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
import wholeprog as wp  # noqa: E402
from Xlib import X, display as xdisplay  # noqa: E402

WORD_TIME_MS = 8 * 1000 / 960  # 8 characters at 9600 baud, 8N1: 8.33 ms


class MapWatch:
    """An X client that listens for MapNotify on the root window, started before the program."""

    def __init__(self, screen):
        self.d = xdisplay.Display(screen.name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.mapped = []  # (time, window)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.stopping = False
        self.thread.start()

    def _run(self):
        while not self.stopping:
            if self.d.pending_events() == 0:
                # Asleep until the server writes: a watch that polled would take processor time
                # from the programs it times.
                select.select([self.d.fileno()], [], [], 0.05)
                continue
            event = self.d.next_event()
            if event.type == X.MapNotify:
                self.mapped.append((time.monotonic(), event.window))

    def first_after(self, since, title):
        for t, w in list(self.mapped):
            if t < since:
                continue
            try:
                name = w.get_full_property(self.d.intern_atom("_NET_WM_NAME"), 0)
                name = name.value.decode("utf-8", "replace") if name else ""
            except Exception:
                continue
            if name.strip() == title:
                return t
        return None

    def close(self):
        self.stopping = True
        self.thread.join(2)
        self.d.close()


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def cpu_ns(pid):
    """Processor time of every thread, in nanoseconds (schedstat: finer than the 10 ms ticks)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(c)) for c in col) for col in zip(header, *rows)]
    for row in [header, ["-" * w for w in widths], *rows]:
        print("  ".join(str(c).rjust(w) for c, w in zip(row, widths)))


# The start taken apart: each line adds one step to the line above (bench/startup_steps.cpp),
# so that a slower start shows where it comes from.
STEPS = [
    ("minimal Qt window", "minimal", []),
    ("game window: no own look, icon, port or pictures", "steps", ["window"]),
    ("+ the game's own look (Fusion, its palette)", "steps", ["look"]),
    ("+ the program's icon", "steps", ["icon"]),
    ("+ the port found and opened first", "steps", ["port"]),
    ("the game (duplinca)", "game", []),
    ("+ the pictures decoded before the window", "steps", ["pictures"]),
]


class SessionBus:
    """A session bus of the benchmark's own, as every desktop session has one. Without it, each Qt
    program's accessibility bridge forks to look for a bus launcher: a cost, and a spread from run
    to run, that a player's start does not have."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        ready, _, _ = select.select([self.daemon.stdout], [], [], 10)
        self.address = self.daemon.stdout.readline().decode().strip() if ready else ""
        if not self.address:
            self.close()
            sys.exit("dbus-daemon gave no session bus")

    def close(self):
        wp.terminate(self.daemon)


def processors_apart(xvfb):
    """The X server on a processor of its own, the programs to be timed on two others and the
    benchmark itself on the rest: a start makes a few dozen round trips to the server, and where
    the scheduler puts them, and how soon an idle processor wakes, spread the figures by several
    milliseconds. Gives the prefix that pins a program; on a machine of fewer than four
    processors, nothing is pinned."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return []
    for task in os.listdir(f"/proc/{xvfb}/task"):
        os.sched_setaffinity(int(task), {cpus[-1]})
    os.sched_setaffinity(0, set(cpus[:-3]))  # this thread, and the watch's, made after it
    return ["taskset", "-c", ",".join(map(str, cpus[-3:-1]))]


def ratio_spread(values, floor, resamples=2000):
    """How far the ratio of two medians could move with other runs of the same machine: the 5th
    and 95th percentiles of the ratio over the rounds drawn again with replacement, each round's
    two figures kept together (a bootstrap with a fixed seed, so that the same runs give the same
    interval)."""
    draw = random.Random(0)
    rounds = list(zip(values, floor))
    ratios = sorted(statistics.median(a for a, _ in sample) / statistics.median(b for _, b in sample)
                    for sample in ([draw.choice(rounds) for _ in rounds] for _ in range(resamples)))
    return ratios[resamples // 20], ratios[resamples - 1 - resamples // 20]


def startup(t, runs):
    """Time from the process's start to its window's first map, and its peak memory."""
    programs = {"minimal": ([os.path.join(t.build, "bench", "minimal_window")], " " * 39 + "MINIMAL"),
                "steps": ([os.path.join(t.build, "bench", "startup_steps")], wp.TITLE),
                "game": ([os.path.join(t.bin, "duplinca")], wp.TITLE)}
    stamp = os.path.join(t.screen.artifacts, "exec-stamp")
    # For each line: start to map (the namespace's setup included), the program's own exec to
    # map, peak memory.
    figures = {name: ([], [], []) for name, _, _ in STEPS}
    allowed = os.sched_getaffinity(0)
    pinned = processors_apart(t.screen.xvfb.pid)
    watch = MapWatch(t.screen)  # its thread on this thread's processors
    try:
        for _ in range(runs):
            # Interleaved, so that a busy moment of the machine falls on every line alike.
            for name, kind, args in STEPS:
                argv, title = programs[kind]
                port = t.pty()
                with contextlib.suppress(FileNotFoundError):
                    os.remove(stamp)
                started = time.monotonic()
                # Without the tests' dialog probe, which no player's program loads.
                program = wp.Program(t.screen, [*pinned, os.path.join(t.build, "bench", "exec_stamp"), stamp, *argv, *args],
                                     port, kind, env_extra={"QT_QPA_GENERIC_PLUGINS": ""})
                t.started.append(program)
                mapped = wp.wait_for(f"{name} mapped", lambda: watch.first_after(started, title.strip()), timeout=30)
                t.screen.window(title, program.pid)
                time.sleep(0.5)
                with open(stamp) as f:
                    executed = float(f.read())
                for values, value in zip(figures[name], ((mapped - started) * 1000, (mapped - executed) * 1000,
                                                         peak_kib(program.pid) / 1024)):
                    values.append(value)
                program.stop()
                port.close()
    finally:
        os.sched_setaffinity(0, allowed)
        watch.close()
    with open(os.path.join(t.artifacts, "startup.json"), "w") as f:  # every run, for a closer look
        json.dump(figures, f, indent=1)
    medians = {name: [statistics.median(f) for f in figures[name]] for name in figures}
    game, floor = medians["the game (duplinca)"], medians["minimal Qt window"]
    rows = []
    for i, (name, unit) in enumerate((("start to window mapped", "ms"), ("its own exec to window mapped", "ms"),
                                      ("peak memory (VmHWM)", "MiB"))):
        low, high = ratio_spread(figures["the game (duplinca)"][i], figures["minimal Qt window"][i])
        rows.append([name, f"{game[i]:.1f} {unit}", f"{floor[i]:.1f} {unit}", f"{game[i] / floor[i]:.3f}",
                     f"{low:.3f} to {high:.3f}"])
    table(f"Start-up, medians of {runs} runs", ["figure", "game", "minimal Qt window", "ratio",
                                                 "90 % of resampled runs"], rows)
    rows = [[name, f"{m[0]:.1f} ms", f"{m[0] / floor[0]:.2f}", f"{m[1]:.1f} ms", f"{m[1] / floor[1]:.2f}",
             f"{m[2]:.1f} MiB", f"{m[2] / floor[2]:.3f}"] for name, m in medians.items()]
    table("Where the start goes (each + line adds one step to the line above)",
          ["program", "start to map", "ratio", "exec to map", "ratio", "peak memory", "ratio"], rows)


def idle(t, runs, seconds=60):
    """Processor time of a game that has started and waits for the other machine."""
    used = []
    for _ in range(runs):
        port = t.pty()
        line = t.line(port)
        program = t.program("duplinca", port)
        window = t.screen.window(wp.TITLE, program.pid)
        window.click_start()
        wp.wait_for("Empezado", lambda: line.sent(0) == b"Empezado", timeout=10)
        time.sleep(1)
        before = cpu_ns(program.pid)
        time.sleep(seconds)
        used.append((cpu_ns(program.pid) - before) / 1e6)
        program.stop()
        line.stop()
        port.close()
    ms = statistics.median(used)
    table(f"Idle, a started game waiting, medians of {runs} runs",
          ["figure", "value"],
          [[f"processor time over {seconds} s", f"{ms:.1f} ms"],
           ["share of one core", f"{ms / (seconds * 10):.3f} %"]])


def enabled_times(program):
    times = []
    for text in program.stderr().splitlines():
        fields = text.split("\t")
        if fields[0] == "probe: enabled" and fields[1].startswith("Command2"):
            times.append(float(fields[2]))
    return times


def hand_over_latency(t, runs, program, send, handed_back):
    """From the first byte of "Continua" entering the line (send) to the program's board
    unlocked, over `runs` hand-overs; the program has been started and waits for the turn.
    handed_back(since) waits for the 24 words of the program's own hand-over."""
    board = wp.Board(t.screen.window(wp.TITLE, program.child if hasattr(program, "child") else program.pid))
    latencies, miss = [], None
    for _ in range(runs):
        time.sleep(0.5)
        known = len(enabled_times(program))
        entered = time.monotonic()
        send(b"Continua")
        unlocked = wp.wait_for("the board unlocked",
                               lambda: (enabled_times(program)[known:] or [None])[0], timeout=10)
        latencies.append((unlocked - entered) * 1000)
        # A miss hands the turn back, so that the next "Continua" unlocks the board again.
        if miss is None:
            for slot in range(0, 24, 2):
                board.try_turn(slot)
                board.try_turn(slot + 1)
                if board.w.slot_image(slot) != board.w.slot_image(slot + 1):
                    miss = slot
                    break
        else:
            board.try_turn(miss)
            board.try_turn(miss + 1)
        handed_back(time.monotonic())
    return statistics.median(latencies)


def line_latency(t, runs):
    """From the first byte of "Continua" entering the paced cable to the board unlocked."""
    port = t.pty()
    line = t.line(port)
    program = wp.Program(t.screen, [os.path.join(t.bin, "duplinca")], port, "duplinca",
                         env_extra={"QT_QPA_GENERIC_PLUGINS": "duplincaprobe:enables"})
    t.started.append(program)
    t.screen.window(wp.TITLE, program.pid).click_start()
    wp.wait_for("Empezado", lambda: line.sent(0) == b"Empezado", timeout=10)
    median = hand_over_latency(
        t, runs, program, lambda data: line.send(0, data),
        lambda since: wp.wait_for("the hand-over", lambda: line.sent(0, since=since) == b"Continua" * 24, timeout=10))
    table(f"The line, medians of {runs} hand-overs",
          ["figure", "value"],
          [["first byte of Continua in the cable to board unlocked", f"{median:.2f} ms"],
           ["8 characters at 9600 baud", f"{WORD_TIME_MS:.2f} ms"],
           ["ratio", f"{median / WORD_TIME_MS:.2f}"]])
    return median


def network_latency(t, runs):
    """The same hand-over through duplinca-red on the loopback: the benchmark is the other
    machine, its bytes entering the TCP connection unpaced (the launcher paces them), against
    the paced cable of the line part."""
    import netplay as net
    cable = line_latency(t, runs)
    port = net.free_port()
    program = wp.Program(t.screen, [os.path.join(t.bin, "duplinca-red"), "--create", "--address", "127.0.0.1",
                                    "--port", str(port)], None, "duplinca-red",
                         env_extra={"QT_QPA_GENERIC_PLUGINS": "duplincaprobe:enables"})
    t.started.append(program)
    net.wait_said(program, "Esperando")
    peer = socket.create_connection(("127.0.0.1", port), timeout=10)
    peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        program.child = net.game_pid(program)
        t.screen.window(wp.TITLE, program.child).click_start()
        peer.settimeout(10)
        assert peer.recv(8) == b"Empezado"
        def handed_back(_since):
            got = b""
            while len(got) < 192:
                got += peer.recv(192 - len(got))
            assert got == b"Continua" * 24, got

        median = hand_over_latency(t, runs, program, peer.sendall, handed_back)
    finally:
        peer.close()
    table(f"The network launcher on the loopback, medians of {runs} hand-overs",
          ["figure", "value"],
          [["first byte of Continua in the connection to board unlocked", f"{median:.2f} ms"],
           ["the same through the paced cable", f"{cable:.2f} ms"],
           ["ratio", f"{median / cable:.2f}"]])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("parts", nargs="*", help="startup, idle, line, network: all when none is named")
    parser.add_argument("--runs", type=int, default=0, help="runs per part (default 9, 3 for idle)")
    parser.add_argument("--idle-seconds", type=int, default=60, help="how long each idle run lasts")
    args = parser.parse_args()
    known = ["startup", "idle", "line", "network"]
    parts = args.parts or known
    if set(parts) - set(known):
        parser.error(f"no such part: {', '.join(sorted(set(parts) - set(known)))}")
    if os.geteuid() != 0:
        sys.exit("the benchmarks run each game in a mount namespace of its own: run them as root")
    build = os.path.abspath(args.build)
    sys.argv[1:] = [build]
    bus = SessionBus()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address  # every program's, through each screen's
    try:
        run_parts(build, parts, args)
    finally:
        bus.close()


def run_parts(build, parts, args):
    for part in parts:
        with wp.Test(f"bench-{part}") as t:
            t.build = build
            if part == "startup":
                startup(t, args.runs or 9)
            elif part == "idle":
                idle(t, args.runs or 3, args.idle_seconds)
            elif part == "line":
                line_latency(t, args.runs or 9)
            else:
                network_latency(t, args.runs or 9)


if __name__ == "__main__":
    main()
