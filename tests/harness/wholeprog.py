# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the built programs as a player would: under Xvfb, each in a private mount namespace
whose /dev/ttyS0 is a pty of the test (checked before the program starts), the ptys joined by
a paced relay that logs each direction with times. The line is written in paced_line, the screen
in xvfb_screen, the checks and bounded waits in waiting; the tests reach all of it through this
module. Each run's sockets go to a short runtime folder of its own (Test.runtime)."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from compositor import QT_PLATFORMS_FOLDER, Compositor  # noqa: F401
from paced_line import BYTE_TIME, Line, Pty  # noqa: F401
from waiting import check, fail, poll, terminate, wait_for  # noqa: F401
from xvfb_screen import SOURCE, TITLE, Board, Screen, Window, write_png  # noqa: F401


# ---------------------------------------------------------------- the programs

# Every device a program could take for its serial port gets /dev/null bound over it, then the
# test's pty over /dev/ttyS0; the program starts only if /dev/ttyS0 is then what was meant.
NAMESPACE_SCRIPT = r"""
set -eu
mount -t tmpfs -o mode=1777 duplinca-test-lock /run/lock
if [ -d /var/lock ] && [ ! -L /var/lock ]; then mount -t tmpfs -o mode=1777 duplinca-test-lock /var/lock; fi
# Name look-ups from these files only, when asked: a test's look-up never leaves the machine.
if [ -n "${NSSWITCH:-}" ]; then mount --bind "$NSSWITCH" /etc/nsswitch.conf; fi
# Qt's platform plugins as a machine without some of them has them, when asked.
if [ -n "${QT_PLATFORMS_SHOWN:-}" ]; then mount --bind "$QT_PLATFORMS_SHOWN" "$QT_PLATFORMS_FOLDER"; fi
for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/rfcomm*; do
  if [ -e "$dev" ]; then mount --bind /dev/null "$dev"; fi
done
if [ -n "$PORT" ]; then
  mount --bind "$PORT" /dev/ttyS0
  want="$(stat -L -c %t:%T "$PORT")"
  case "$want" in 88:*) ;; *) echo "not a pty: $PORT ($want)" >&2; exit 97;; esac
else
  want=1:3
fi
got="$(stat -L -c %t:%T /dev/ttyS0)"
if [ "$got" != "$want" ]; then
  echo "/dev/ttyS0 is $got in the namespace, not $want: the program is not started" >&2
  exit 98
fi
exec "$@"
"""

REFUSED = (97, 98)


class Program:
    """One built program in a namespace of its own and a session of its own."""

    def __init__(self, x, argv, port, name, env_extra=None, closed_stderr=False):
        if not os.path.exists("/dev/ttyS0"):
            fail("/dev/ttyS0 is missing, so there is nothing to bind the test's port over")
        self.name = name
        self.stderr_path = os.path.join(x.artifacts, f"{name}.stderr")
        env = dict(x.env, PORT=port.path if port else "")
        # The test plugin that reports each dialog's texts on standard error.
        env.update(QT_PLUGIN_PATH=x.plugins, QT_QPA_GENERIC_PLUGINS="duplincaprobe")
        env.update(env_extra or {})
        self.err = open(self.stderr_path, "wb")
        stderr = self.err
        if closed_stderr:  # a pipe nobody reads any more: a write there raises SIGPIPE
            read, stderr = os.pipe()
            os.close(read)
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT, "sh", *argv],
            env=env, stdin=subprocess.DEVNULL, stdout=self.err, stderr=stderr, start_new_session=True)
        if closed_stderr:
            os.close(stderr)
        self.pid = self.proc.pid

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self, timeout=20.0):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            fail(f"{self.name} did not end within {timeout:.0f} s")
        if status in REFUSED:
            fail(f"{self.name} was not started: {self.stderr()}")
        return status

    def ends_with(self, status, timeout=20.0):
        """Waits for the program's end, which must be with this status (a signal's negative)."""
        got = self.wait(timeout)
        check(got == status, f"{self.name} ended with status {got}, not {status}")

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the program by its pid, whatever it is doing."""
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(self.pid, signal.SIGKILL)
                self.proc.wait(5)
        self.err.close()


def gone(pid):
    """Whether a process has ended, reaped or not."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A child that has ended but not yet been reaped is gone too.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "Z"


def run_briefly(x, argv, env_changes, timeout=20.0):
    """Runs a program that is to end by itself at once (it answers its command line, or has no
    display), in a namespace like any other, /dev/null as its /dev/ttyS0; gives its exit status
    and what it wrote on standard output and on standard error. A value None in env_changes
    removes that variable."""
    env = dict(x.env, PORT="")
    for key, value in env_changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    try:
        done = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT, "sh", *argv],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired:
        fail(f"{argv} did not end within {timeout:.0f} s")
    if done.returncode in REFUSED:
        fail(f"{argv} was not started: {done.stderr!r}")
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def dialog(program, title, timeout=20.0):
    """What the test plugin reported of the program's dialog with this title: its texts, its
    buttons and whether it shows an icon."""
    def reported():
        for line in program.stderr().splitlines():
            fields = line.split("\t")
            if fields[0] == "probe: dialog" and fields[1] == title:
                return fields[2:]
        return None
    return wait_for(f"{program.name}'s dialog {title!r}", reported, timeout)


# ---------------------------------------------------------------- running a test

class Test:
    """Holds what one test started, and ends all of it, by pid, however the test ends."""

    def __init__(self, name, screen=(1280, 800)):
        self.name = name
        self.screen_size = screen
        build = os.environ.get("DUPLINCA_BUILD") or sys.argv[1]
        self.bin = os.path.join(build, "builds")
        self.artifacts = os.path.join(build, "artifacts")
        self.plugins = os.path.join(build, "tests", "plugins")
        self.started = []

    def __enter__(self):
        # Every socket of the run (buses, compositors, Orca's, the labs') in a short folder of
        # its own, as a socket's path holds at most 107 bytes, which a build tree in a deep
        # clone passes; removed at the end.
        self.runtime = tempfile.mkdtemp(prefix="duplinca-", dir="/tmp")
        # Each test's logs in a folder of its own, as the same programs run in several tests.
        try:
            self.screen = Screen(os.path.join(self.artifacts, self.name), self.plugins, *self.screen_size,
                                 runtime=os.path.join(self.runtime, "screen"))
        except BaseException:
            shutil.rmtree(self.runtime, ignore_errors=True)
            raise
        return self

    def program(self, build, port, name=None, **options):
        p = Program(self.screen, [os.path.join(self.bin, build)], port, name or build, **options)
        self.started.append(p)
        return p

    def pty(self):
        p = Pty()
        self.started.append(p)
        return p

    def line(self, a, b=None, delay=0.0):
        line = Line(a, b, delay)
        self.started.append(line)
        return line

    def __exit__(self, kind, value, tb):
        if kind is not None:
            with contextlib.suppress(Exception):
                self.screen.screenshot(os.path.join(self.screen.artifacts, "failure.png"))
            for p in self.started:
                if isinstance(p, Program):
                    sys.stderr.write(f"--- {p.name} stderr:\n{p.stderr()}\n")
        lines = [p for p in self.started if isinstance(p, Line)]
        for i, line in enumerate(lines):
            with contextlib.suppress(Exception):
                line.write_log(os.path.join(self.screen.artifacts, f"line{i + 1}.log"))
        for p in reversed(self.started):
            with contextlib.suppress(Exception):
                p.stop() if not isinstance(p, Pty) else p.close()
        self.screen.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        return False


SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests
# Runs of a test whose every failure came with LeakSanitizer's own crash: it meets it at the
# same step of a run more than once in a row.
LEAK_CHECKER_RUNS = 3


def main(test, screen=(1280, 800)):
    """Runs one test function with a Test on a screen of this size; prints a plain verdict
    for ctest."""
    name = test.__name__
    if os.geteuid() != 0:
        print(f"{name}: skipped: a private mount namespace for the port takes root")
        sys.exit(SKIPPED)
    for tool in ("unshare", "Xvfb", "xdotool"):
        if not shutil.which(tool):
            fail(f"{tool} is missing: run scripts/setup.sh")
    for attempt in range(1, LEAK_CHECKER_RUNS + 1):
        t = Test(name, screen)
        try:
            with t:
                test(t)
            break
        except Exception:
            if attempt == LEAK_CHECKER_RUNS or not leak_checker_crashed(t):
                raise
        # Not the program's fault, nor the test's: run it once more, each earlier run's logs kept.
        kept = os.path.join(t.artifacts, f"{name}-run{attempt}")
        shutil.rmtree(kept, ignore_errors=True)
        os.replace(os.path.join(t.artifacts, name), kept)
        print(f"{name}: the sanitizers' leak checker crashed as a program ended; once more", flush=True)
    print(f"{name}: passed")


def leak_checker_crashed(t):
    """Whether a program of the test ended in LeakSanitizer's own crash at its exit ("Tracer
    caught signal"), which its runtime meets now and then while it stops the program's threads
    to look for leaks: the program had run its course, and its status is the checker's."""
    for p in t.started:
        if isinstance(p, Program):
            with contextlib.suppress(OSError):
                said = p.stderr()
                if "Tracer caught signal" in said and "LeakSanitizer has encountered a fatal error" in said:
                    return True
    return False
