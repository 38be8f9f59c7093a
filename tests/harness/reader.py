# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader's desktop for the whole-program tests: a private session bus, the
accessibility bus, speech-dispatcher speaking to nothing and Orca writing every utterance to
its debug log. Each daemon runs in a process group of its own, its output in a file, and is
ended by that group when the test ends."""

import contextlib
import datetime
import fcntl
import json
import os
import re
import signal
import subprocess
import sys

import wholeprog as wp
from session_bus import SessionBus

# A line of Orca's debug log for each utterance; what follows the text is the voice's settings.
SPEECH = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d+) - SPEECH OUTPUT: '(.*)' ?\{.*\}$")
# Speech to nothing: the dummy module, playing into ALSA's null device, as there is no sound card.
SPEECHD_CONF = 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\nAudioOutputMethod "alsa"\n'
ASOUNDRC = "pcm.!default { type null }\n"


APPLICATIONS = """
import json, pyatspi
print(json.dumps([a.name for a in pyatspi.Registry.getDesktop(0) if a]))
"""

TREE = """
import json, sys, pyatspi
def walk(o, depth, out):
    out.append(dict(depth=depth, role=o.getRoleName(), name=o.name, description=o.description,
                    states=[pyatspi.stateToString(s) for s in o.getState().getStates()], children=o.childCount))
    for child in o:
        walk(child, depth + 1, out)
out = []
for app in pyatspi.Registry.getDesktop(0):
    if app and app.name == sys.argv[1]:
        walk(app, 0, out)
print(json.dumps(out))
"""


class Daemon:
    """One daemon of the session, in a process group of its own, its output in a file."""

    def __init__(self, argv, env, log):
        self.name = os.path.basename(argv[0])
        self.log = open(log, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, start_new_session=True)

    def running(self):
        return self.proc.poll() is None

    def stop(self, grace=5.0):
        """SIGTERM to its group (what it forked, such as the accessibility bus, goes with it),
        then SIGKILL after the grace."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, sig)
            try:
                self.proc.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        # Whatever is left in the group once its leader has gone.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.log.close()


# Orca runs once per user on a machine (another Orca of the same user is refused, or ended by
# --replace), so test runs side by side take turns at this lock.
LOCK = "/tmp/duplinca-tests-orca.lock"


def take_turn(timeout=240.0):
    lock = open(LOCK, "a")

    def taken():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    if not wp.poll(taken, timeout, step=0.5):
        lock.close()
        wp.fail(f"another test run kept Orca for {timeout:.0f} s ({LOCK})")
    return lock


class Session:
    """Orca in a private session on the test's screen. `env` is what a program started in the
    session gets; speech() is what Orca said, read after stop_orca(), each utterance at a
    moment on the clock of now()."""

    def __init__(self, t):
        self.t = t
        self.turn = take_turn()
        self.midnight = datetime.datetime.now().replace(hour=0, minute=0, second=0, microsecond=0)
        self.began = self.now()
        self.daemons, self.bus = [], None
        t.started.append(self)  # stopped however the rest of the start goes
        self.dir = os.path.join(t.screen.artifacts, "reader")
        # Its sockets (the buses', speech-dispatcher's) in the run's short runtime folder.
        self.runtime = os.path.join(t.runtime, "reader")
        runtime = os.path.join(self.runtime, "xdg")
        for sub in ("config/speech-dispatcher", "data", "cache", "home"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(self.dir, "config/speech-dispatcher/speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        with open(os.path.join(self.dir, "home/.asoundrc"), "w") as f:
            f.write(ASOUNDRC)
        self.debug_file = os.path.join(self.dir, "orca-debug.log")
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.debug_file)
        self.env = {k: v for k, v in t.screen.env.items() if not k.startswith(("QT_", "DBUS_", "AT_SPI"))}
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.dir, "data"), XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                        HOME=os.path.join(self.dir, "home"), GSETTINGS_BACKEND="memory", LANG="C.UTF-8",
                        LC_ALL="C.UTF-8")
        self._session_bus()
        self._start("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self._start("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                          "--log-dir", self.dir])
        self.orca = self._start("orca", ["orca", "--replace", f"--debug-file={self.debug_file}"])
        self._wait_for_orca()

    def _start(self, name, argv):
        d = Daemon(argv, self.env, os.path.join(self.dir, f"{name}.log"))
        self.daemons.append(d)
        return d

    def _session_bus(self):
        self.bus = SessionBus(os.path.join(self.dir, "dbus-daemon.log"), self.env, os.path.join(self.runtime, "bus"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address

    def _wait_for_orca(self):
        """Orca is there once it has registered with the accessibility bus as an application."""
        def registered():
            if not self.orca.running():
                wp.fail("Orca ended at its start: see orca.log")
            return "orca" in self.applications()
        wp.wait_for("Orca on the accessibility bus", registered, timeout=30, step=0.2)

    def _ask(self, script, *args):
        """Runs a pyatspi script in a helper process that joins the session (pyatspi keeps to
        the bus it first found); its output, read as JSON."""
        done = subprocess.run([sys.executable, "-c", script, *args], env=self.env, capture_output=True, text=True,
                              timeout=30)
        if done.returncode != 0:
            wp.fail(f"the accessibility bus could not be read: {done.stderr}")
        return json.loads(done.stdout)

    def applications(self):
        """The names of the applications on the accessibility bus."""
        return self._ask(APPLICATIONS)

    def tree(self, application):
        """An application's accessible objects as a reader walks them, depth first: each a dict
        of depth, role, name, description, states (a set) and its number of children."""
        nodes = self._ask(TREE, application)
        for n in nodes:
            n["states"] = set(n["states"])
        return nodes

    def program_env(self):
        """What a game started under the screen reader takes on top of the screen's."""
        env = {k: v for k, v in self.env.items() if k not in self.t.screen.env or self.t.screen.env[k] != v}
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        return env

    def stop_orca(self):
        """Ends Orca, which writes what remains of its debug log as it goes."""
        if self.orca.running():
            self.orca.stop(grace=10)

    def now(self):
        """The moment, as speech() tells when each utterance was spoken: seconds since the
        midnight before the session began (Orca's log writes the local time of day)."""
        return (datetime.datetime.now() - self.midnight).total_seconds()

    def speech(self):
        """What Orca said, in order: (the moment, as now() tells it, text)."""
        said = []
        with open(self.debug_file, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = SPEECH.match(line.rstrip("\n"))
                if m:
                    h, mi, s, us, text = m.groups()
                    moment = int(h) * 3600 + int(mi) * 60 + int(s) + int(us) / 10 ** len(us)
                    if moment < self.began - 43200:
                        moment += 86400  # past the midnight after the session began
                    said.append((moment, text))
        return said

    def stop(self):
        for d in reversed(self.daemons):
            d.stop()
        if self.bus:
            self.bus.close()
        self.turn.close()  # the lock goes with its file
