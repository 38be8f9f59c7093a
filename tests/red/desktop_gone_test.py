# SPDX-License-Identifier: GPL-3.0-or-later
"""A launcher that outlives its desktop: duplinca-red on a screen of its own with its session
bus and accessibility bus (its accessibility always on, as under a screen reader), in its
dialog, on its waiting page, or in a game it took from its dialog; then the X server, the
session bus and the accessibility bus are killed, in each order. Each time the launcher ends
within a second of the last, with status 1 and one report on standard error, and its game
with it."""

import contextlib
import itertools
import os
import signal
import subprocess
import time

import netplay as net
import wholeprog as wp

TITLE = "Duplinca en red"
PARTS = ("X server", "session bus", "accessibility bus")
ORDERS = list(itertools.permutations(PARTS))
STAGES = ("dialog", "waiting", "playing")
ENDS_WITHIN = 1.0  # seconds after the last part is gone
BUSY = 0.25  # processor seconds in half a second: a busy loop, while a part is gone and it runs


class Desktop:
    """An X server, a session bus and an accessibility bus, each to be killed."""

    def __init__(self, t, name):
        self.screen = wp.Screen(os.path.join(t.artifacts, t.name, name), t.plugins, 800, 600,
                                runtime=os.path.join(t.runtime, name))
        t.started.append(self)
        log = open(os.path.join(self.screen.artifacts, "at-spi.log"), "wb")
        self.a11y = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                     env=self.screen.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     start_new_session=True)
        log.close()
        wp.wait_for("the accessibility bus", self._a11y_bus, timeout=10)

    def _a11y_bus(self):
        done = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                               "org.a11y.Bus.GetAddress"], env=self.screen.env, capture_output=True, timeout=5)
        return done.returncode == 0

    def kill(self, part):
        group = {"X server": self.screen.xvfb.pid, "session bus": self.screen.bus.proc.pid,
                 "accessibility bus": self.a11y.pid}[part]
        with contextlib.suppress(ProcessLookupError):
            os.killpg(group, signal.SIGKILL)

    def stop(self):
        for part in PARTS:
            self.kill(part)
        with contextlib.suppress(Exception):
            self.a11y.wait(5)
        self.screen.close()


def launcher(t, desktop, ns, name):
    env = {k: v for k, v in desktop.screen.env.items() if k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    return net.launcher(t, name=name, netns=ns.names[0], env_extra=env)


def reach(t, desktop, ns, stage, case):
    """The launcher in its dialog, on its waiting page, or playing a game it took there; the
    peer of its game."""
    screen = desktop.screen
    program = launcher(t, desktop, ns, f"{case}-{stage}")
    dialog = screen.window(TITLE, program.pid)
    if stage == "dialog":
        return program, None
    screen.keys(dialog, "alt+c")
    net.wait_said(program, "Esperando")
    net.wait_said(program, "Desde internet")  # the routers' verdict, which a busy machine brings later
    if stage == "waiting":
        return program, None
    peer = net.launcher(t, "--join", ns.ADDRESSES[0], name=f"{case}-peer", netns=ns.names[1], env_extra={
        "QT_QPA_PLATFORM": "offscreen", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
    net.wait_said(program, "¿Jugar con este jugador?")
    screen.keys(dialog, "alt+j")
    screen.window(wp.TITLE)
    return program, peer


def reports(lines):
    """The messages among lines of standard error. Qt reports a broken X connection in one line
    when its own reader meets it first, or in its line for Xlib's handler followed by Xlib's
    own two lines ("XIO: ..." and an indented count) when an Xlib call does: one report. What its
    X11 plugin warns of in its last moments (a shared image it could not make) is the same break."""
    return [line for line in lines if not line.startswith(("XIO:", " ", "qt.qpa.xcb: "))]


def cpu_seconds(pid):
    """Processor time a process has used, 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def busy_for(program, game):
    """The processor time the launcher and its game take in the half second after a part went
    while the others are still there; what one that ended meanwhile took was its ending (under
    the sanitizers, a quarter of a second of leak checking), not a loop."""
    pids = [pid for pid in (program.pid, game) if pid]
    before = {pid: cpu_seconds(pid) for pid in pids}
    time.sleep(0.5)
    return round(sum(max(0.0, cpu_seconds(pid) - before[pid]) for pid in pids if not wp.gone(pid)), 2)


def a_launcher_ends_with_its_desktop(t):
    failures = []
    ns = net.namespaces(t, "dg")
    for case, (stage, order) in enumerate(itertools.product(STAGES, ORDERS)):
        desktop = Desktop(t, f"desktop{case}")
        program, peer = reach(t, desktop, ns, stage, case)
        game = net.game_pid(program)
        said_before = len(net.output(program))
        busy = []
        for part in order[:-1]:
            desktop.kill(part)
            busy.append((part, busy_for(program, game)))
        desktop.kill(order[-1])
        gone_at = time.monotonic()
        status = None
        with contextlib.suppress(Exception):
            status = program.wait(ENDS_WITHIN + 4)
        took = time.monotonic() - gone_at
        while not wp.gone(game) and time.monotonic() < gone_at + ENDS_WITHIN:  # a held game ends at its pipe's end
            time.sleep(0.02)
        errors = reports(line for line in net.output(program)[said_before:].splitlines()
                         if not line.startswith(("probe: ", "watch: ")))  # the test's plugins
        print(f"{stage:8} {' > '.join(order):52} status {status} in {took:.2f} s; {errors}; busy {busy}")
        spun = [(part, cpu) for part, cpu in busy if cpu > BUSY]
        told = len(errors) == 1 and errors[0].startswith("The X11 connection broke")
        if status != 1 or took > ENDS_WITHIN or not told or not wp.gone(game) or spun:
            failures.append((stage, order, status, round(took, 2), errors, spun))
        program.stop()
        if peer:
            peer.stop()
        desktop.stop()
    wp.check(not failures, "launchers that outlived their desktop: " + "\n".join(map(str, failures)))


if __name__ == "__main__":
    wp.main(a_launcher_ends_with_its_desktop, screen=(320, 200))
