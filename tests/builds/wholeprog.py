# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the built programs as a player would: under Xvfb, each in a private mount namespace
whose /dev/ttyS0 is a pty of the test (checked before the program starts), the ptys joined by
a paced relay that logs each direction with times."""

import contextlib
import fcntl
import glob
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import tty
import zlib

from Xlib import X, Xatom, display as xdisplay, ext as xext, protocol

BYTE_TIME = 1 / 960  # 9600 baud, 8N1
TITLE = " " * 39 + "DUPLINCA"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fail(message):
    raise AssertionError(message)


def wait_for(what, check, timeout=20.0, step=0.05):
    """Polls check() until it gives something true; wide timeouts for a busy machine."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            fail(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(step)


# ---------------------------------------------------------------- the line

class Pty:
    """A pty pair: the program gets the slave as its /dev/ttyS0, the test holds the master."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)  # no echo of what the relay delivers before the program opens it
        self.path = os.ttyname(self.slave)
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def unplug(self):
        """What pulling the cable looks like to the program: its reads fail with EIO."""
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def close(self):
        self.unplug()
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1


class Line:
    """Carries bytes between two pty masters at 960 bytes a second in each direction, or
    plays the other machine on one master, and logs every byte that enters with its time.
    With a `delay`, every byte arrives that many seconds after its paced time, as over a
    slow network."""

    def __init__(self, a, b=None, delay=0.0):
        self.ends = [a, b]
        self.log = []  # (time, from end index, bytes)
        self.lock = threading.Lock()
        self.queues = [bytearray(), bytearray()]  # towards end 0, towards end 1
        self.next_due = [0.0, 0.0]
        self.delay = delay
        self.in_flight = [[], []]  # (time due, bytes) paced and still on their way, per end
        self.stopping = False
        self.wake_read, self.wake_write = os.pipe()  # wakes the relay for the test's own bytes
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def stop(self):
        if self.wake_write < 0:
            return
        self.stopping = True
        os.write(self.wake_write, b"x")
        self.thread.join(5)
        os.close(self.wake_read)
        os.close(self.wake_write)
        self.wake_write = -1

    def send(self, to, data):
        """Bytes from the test's own machine towards end `to`, paced like any other."""
        with self.lock:
            self._push(1 - to, bytes(data))
        os.write(self.wake_write, b"x")

    def sent(self, end, since=0.0, until=float("inf")):
        """Everything that entered the line from `end` between two times."""
        with self.lock:
            return b"".join(d for t, e, d in self.log if e == end and since <= t <= until)

    def write_log(self, path):
        """Every entry with its time from the first, its direction and its bytes."""
        with self.lock:
            entries = list(self.log)
        start = entries[0][0] if entries else 0.0
        with open(path, "w") as f:
            for t, end, data in entries:
                f.write(f"{(t - start) * 1000:10.3f} ms  {end} -> {1 - end}  {data!r}\n")

    def first_time(self, end, since=0.0):
        with self.lock:
            times = [t for t, e, _ in self.log if e == end and t >= since]
        return times[0] if times else None

    def _push(self, sender, data):
        """Bytes enter the line from `sender`; on an idle line the first leaves a byte time later."""
        now = time.monotonic()
        self.log.append((now, sender, data))
        to = 1 - sender
        if not self.queues[to]:
            self.next_due[to] = max(self.next_due[to], now)
        self.queues[to] += data

    def _run(self):
        while not self.stopping:
            now = time.monotonic()
            timeout = 0.05
            for to in (0, 1):
                end = self.ends[to]
                with self.lock:
                    queue = self.queues[to]
                    if queue and end is None:
                        queue.clear()
                    count = 0
                    while count < len(queue) and self.next_due[to] + BYTE_TIME <= now:
                        self.next_due[to] += BYTE_TIME
                        count += 1
                    chunk = bytes(queue[:count])
                    del queue[:count]
                    if queue:
                        timeout = min(timeout, max(0.0, self.next_due[to] + BYTE_TIME - now))
                if chunk and self.delay:
                    self.in_flight[to].append((now + self.delay, chunk))
                    chunk = b""
                while self.in_flight[to] and self.in_flight[to][0][0] <= now:
                    chunk += self.in_flight[to].pop(0)[1]
                if self.in_flight[to]:
                    timeout = min(timeout, max(0.0, self.in_flight[to][0][0] - now))
                if chunk:
                    with contextlib.suppress(BlockingIOError, OSError):
                        os.write(end.master, chunk)
            fds = [e.master for e in self.ends if e is not None and e.master >= 0]
            ready, _, _ = select.select(fds + [self.wake_read], [], [], timeout)
            if self.wake_read in ready:
                os.read(self.wake_read, 4096)
            for i, end in enumerate(self.ends):
                if end is None or end.master < 0 or end.master not in ready:
                    continue
                try:
                    data = os.read(end.master, 4096)
                except (BlockingIOError, OSError):
                    continue
                if data:
                    with self.lock:
                        self._push(i, data)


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


def terminate(proc, grace=5.0):
    """Ends a helper process (a server of the test's own): SIGTERM, then SIGKILL after the grace."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---------------------------------------------------------------- a Wayland compositor

# Where Debian's Qt 6 keeps its platform plugins, whatever the architecture.
QT_PLATFORMS_FOLDER = (glob.glob("/usr/lib/*/qt6/plugins/platforms") or ["/usr/lib/qt6/plugins/platforms"])[0]


class Compositor:
    """A headless weston of the test's own, with XWayland or without, in a runtime folder of its
    own. Its log records, from its side, what every client asks of it ("proto") and what its X11
    window manager is asked ("xwm-wm-x11"). Programs take its `env` as they take a Screen's."""

    SOCKET = "wayland-duplinca"

    def __init__(self, artifacts, plugins, name, xwayland, width=1280, height=800):
        self.artifacts = os.path.join(artifacts, name)
        self.plugins = plugins
        os.makedirs(self.artifacts, exist_ok=True)
        runtime = os.path.join(self.artifacts, "runtime")
        shutil.rmtree(runtime, ignore_errors=True)
        os.makedirs(runtime, mode=0o700)
        self.log_path = os.path.join(self.artifacts, "weston.log")
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.log_path)  # weston adds to a log it finds
        base = {k: v for k, v in os.environ.items()
                if not k.startswith("QT_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        base.update(XDG_RUNTIME_DIR=runtime)
        argv = ["weston", "--backend=headless-backend.so", f"--width={width}", f"--height={height}",
                "--no-config", f"--socket={self.SOCKET}", f"--log={self.log_path}",
                "--logger-scopes=log,proto,xwm-wm-x11"] + (["--xwayland"] if xwayland else [])
        # Its output, and that of the clients and the X server it starts, to a file: never the console.
        self.out = open(os.path.join(self.artifacts, "weston.out"), "wb")
        self.proc = subprocess.Popen(argv, env=base, stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out,
                                     start_new_session=True)
        self.pid = self.proc.pid
        self.env = dict(base, WAYLAND_DISPLAY=self.SOCKET)
        wait_for("weston's socket", lambda: self.proc.poll() is not None or
                 os.path.exists(os.path.join(runtime, self.SOCKET)), timeout=20)
        if self.proc.poll() is not None:
            fail(f"weston ended at its start: {self.log()[-2000:]}")
        self.display = None
        if xwayland:
            found = wait_for("weston's X11 display", lambda: re.search(r"xserver listening on display (:\d+)",
                                                                        self.log()), timeout=20)
            self.display = found.group(1)
            self.env["DISPLAY"] = self.display

    def log(self):
        with contextlib.suppress(FileNotFoundError), open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")
        return ""

    def stop(self):
        """Ends weston by its pid (it ends what it started), then anything left in its session."""
        terminate(self.proc)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.pid, signal.SIGKILL)
        self.out.close()

    def toplevels(self):
        """The Wayland windows, in the order they were made, each as its client asked for it:
        title, app_id, min_size, max_size, and the states asked (set_maximized, ...)."""
        made, windows = {}, []
        for line in self.log().splitlines():
            request = re.search(r"\[proto\] client (\S+) rq (xdg_\w+)@(\d+)\.(\w+)\((.*)\)$", line)
            if not request:
                continue
            client, interface, number, name, args = request.groups()
            if interface == "xdg_surface" and name == "get_toplevel":
                window = {"client": client, "asked": []}
                made[(client, re.search(r"xdg_toplevel@(\d+)", args).group(1))] = window
                windows.append(window)
            elif interface == "xdg_toplevel" and (client, number) in made:
                window = made[(client, number)]
                if name in ("set_title", "set_app_id"):
                    window[name[4:]] = re.fullmatch(r'"(.*)"', args).group(1)
                elif name in ("set_min_size", "set_max_size"):
                    window[name[4:]] = tuple(int(n) for n in args.split(", "))
                elif name == "destroy":
                    del made[(client, number)]
                else:
                    window["asked"].append(name)
        return windows

    def x11_windows(self, title):
        """The X11 windows with this title (each inside the frame its window manager made), with
        WM_CLASS, min and max size (WM_NORMAL_HINTS) and the Motif hints that desktops draw
        frames from (flags, functions, decorations)."""
        # python3-xlib 0.33 fails to set up XWayland's RANDR events, which nothing here needs.
        every = xext.__extensions__
        xext.__extensions__ = [e for e in every if e[0] != "RANDR"]
        try:
            d = xdisplay.Display(self.display)
        finally:
            xext.__extensions__ = every
        try:
            found = []
            for frame in d.screen().root.query_tree().children:
                for w in [frame] + list(frame.query_tree().children):
                    name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), 0)
                    if not name or name.value.decode("utf-8", "replace") != title:
                        continue
                    hints = w.get_wm_normal_hints()
                    motif = w.get_full_property(d.intern_atom("_MOTIF_WM_HINTS"), 0)
                    found.append({"id": w.id, "class": w.get_wm_class(),
                                  "min_size": (hints.min_width, hints.min_height),
                                  "max_size": (hints.max_width, hints.max_height),
                                  "motif": tuple(motif.value[:3]) if motif else None})
            return found
        finally:
            d.close()

    def x11_places(self):
        """Where each X11 window last asked to be, as its window manager was asked: {id: (x, y, w, h)}."""
        places = {}
        for found in re.finditer(r"XCB_CONFIGURE_REQUEST \(window (\d+)\) (-?\d+),(-?\d+) @ (\d+)x(\d+)", self.log()):
            window, *place = map(int, found.groups())
            places[window] = tuple(place)
        return places


# ---------------------------------------------------------------- the screen

class Screen:
    """A private Xvfb, and what a player does with mouse and keys."""

    def __init__(self, artifacts, plugins, width=1280, height=800):
        os.makedirs(artifacts, exist_ok=True)
        self.artifacts = artifacts
        self.plugins = plugins
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=[write], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([f], [], [], 30)
                if not ready:
                    fail("Xvfb did not start")
                chunk = f.read1(16)
                if not chunk:
                    fail("Xvfb ended at its start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        runtime = os.path.join(artifacts, "xdg-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env.update(DISPLAY=self.name, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        self.env.pop("XAUTHORITY", None)
        self.d = xdisplay.Display(self.name)
        self.root = self.d.screen().root

    def close(self):
        with contextlib.suppress(Exception):
            self.d.close()
        terminate(self.xvfb)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False,
                              capture_output=True, text=True, timeout=20).stdout

    # Windows ---------------------------------------------------------------

    def windows(self, title=None, pid=None):
        """The mapped top-level windows, with their titles, pids and places."""
        found = []
        for w in self.root.query_tree().children:
            try:
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                name = w.get_full_property(self.d.intern_atom("_NET_WM_NAME"), 0)
                name = name.value.decode("utf-8", "replace") if name else (w.get_wm_name() or "")
                pid_prop = w.get_full_property(self.d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
                wpid = pid_prop.value[0] if pid_prop else None
                g = w.get_geometry()
            except Exception:
                continue
            if title is not None and name != title:
                continue
            if pid is not None and wpid != pid:
                continue
            found.append(Window(self, w, name, wpid, g.x, g.y, g.width, g.height))
        return found

    def window(self, title, pid=None, timeout=30.0):
        """Waits for one window with this title, painted and still."""
        w = wait_for(f"a window titled {title.strip()!r}",
                     lambda: (self.windows(title, pid) or [None])[0], timeout)
        w.wait_painted()
        return w

    def side_by_side(self, *programs):
        """The game windows of these programs, moved apart once all are there."""
        windows = [self.window(TITLE, p.pid) for p in programs]
        for i, w in enumerate(windows):
            w.move(40 + 520 * i, 100)
        return windows

    # Pixels ----------------------------------------------------------------

    def grab(self, x, y, width, height):
        """The pixels of an area of the screen, as rows of (r, g, b)."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        rows = []
        for row in range(height):
            line = data[row * width * 4:(row + 1) * width * 4]
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
        return rows

    def screenshot(self, path, x=0, y=0, width=None, height=None):
        g = self.root.get_geometry()
        width = width or g.width - x
        height = height or g.height - y
        write_png(path, self.grab(x, y, width, height))

    # Input -----------------------------------------------------------------

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", 1)

    def keys(self, window, *keys):
        window.focus()
        self.xdotool("key", "--clearmodifiers", *keys)


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Window:
    # The board in pixels: 57-pixel face areas, 72 apart, from (8, 8); the start button.
    SLOT_SIZE, SLOT_STEP, SLOT_ORIGIN = 57, 72, 8
    START = (8 + 153 // 2, 304 + 41 // 2)

    def __init__(self, screen, xwin, title, pid, x, y, width, height):
        self.screen, self.xwin, self.title, self.pid = screen, xwin, title, pid
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"<window {self.title.strip()!r} pid {self.pid} at {self.x},{self.y} {self.width}x{self.height}>"

    def exists(self):
        return any(w.xwin.id == self.xwin.id for w in self.screen.windows())

    def image(self, x=0, y=0, width=None, height=None):
        return self.screen.grab(self.x + x, self.y + y, width or self.width, height or self.height)

    def wait_painted(self):
        # A new window is black until painted: wait until two captures 50 ms apart agree
        # and are not black.
        def settled():
            first = self.image()
            time.sleep(0.05)
            second = self.image()
            return first == second and any(px != (0, 0, 0) for row in first for px in row)
        wait_for(f"{self!r} to be painted", settled, timeout=20, step=0.1)

    def slot_box(self, slot):
        col, row = slot % 6, slot // 6
        return (self.SLOT_ORIGIN + self.SLOT_STEP * col, self.SLOT_ORIGIN + self.SLOT_STEP * row,
                self.SLOT_SIZE, self.SLOT_SIZE)

    def slot_image(self, slot):
        x, y, w, h = self.slot_box(slot)
        # The middle of the face area, clear of its frame and of the button's frame and focus.
        return self.image(x + 10, y + 10, w - 20, h - 20)

    def click_slot(self, slot):
        x, y, w, h = self.slot_box(slot)
        self.screen.click(self.x + x + w // 2, self.y + y + h // 2)

    def click_start(self):
        self.screen.click(self.x + self.START[0], self.y + self.START[1])

    def move(self, x, y):
        """Puts the window elsewhere, as a player would drag it: no window manager here, so
        two centred windows would lie on top of each other."""
        self.screen.xdotool("windowmove", "--sync", self.xwin.id, x, y)
        wait_for(f"{self!r} at {x},{y}", lambda: (self.xwin.get_geometry().x, self.xwin.get_geometry().y) == (x, y),
                 timeout=10)
        self.x, self.y = x, y
        time.sleep(0.1)
        self.wait_painted()

    def focus(self):
        self.screen.xdotool("windowfocus", "--sync", self.xwin.id)

    def icon_sizes(self):
        """The sizes of the icon that the window gives the desktop (_NET_WM_ICON), in order."""
        icon = self.xwin.get_full_property(self.screen.d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        values, sizes, at = (icon.value if icon else []), [], 0
        while at + 2 <= len(values):
            width, height = values[at], values[at + 1]
            sizes.append((width, height))
            at += 2 + width * height
        return sizes

    def belongs_to(self, desktop_id):
        """Whether a desktop would count this window as its menu entry's: the instance half of
        its WM_CLASS is the entry's StartupWMClass."""
        with open(os.path.join(SOURCE, "packaging", "data", desktop_id + ".desktop")) as f:
            wanted = [line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass=")]
        instance, _ = self.xwin.get_wm_class() or (None, None)
        assert wanted and instance == wanted[0], f"{self!r} has WM_CLASS {self.xwin.get_wm_class()}, " \
                                                 f"not {desktop_id}'s StartupWMClass {wanted}"
        return True

    def close(self):
        """What the close button of a window manager does: WM_DELETE_WINDOW."""
        d = self.screen.d
        event = protocol.event.ClientMessage(
            window=self.xwin, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.xwin.send_event(event)
        d.flush()


class Board:
    """A game window seen through its cards. A back is a blank button: shades of grey in a
    gradient, however the mouse lights it. A card turned up shows a coloured picture, or, with
    no face yet, the face area's one flat colour."""

    def __init__(self, window):
        self.w = window

    def face_up(self, slot):
        pixels = [px for row in self.w.slot_image(slot) for px in row]
        coloured = sum(1 for r, g, b in pixels if max(r, g, b) - min(r, g, b) > 24)
        return coloured > 10 or len(set(pixels)) < 4

    def try_turn(self, slot, timeout=1.5):
        """Clicks a card; true when it turns up (the board was unlocked)."""
        self.w.click_slot(slot)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.face_up(slot):
                return True
            time.sleep(0.05)
        return False

    def turn_until_a_miss(self, turn_first=None):
        """Turns cards two by two from slot 0 until two differ (a pair keeps the turn); returns
        the first slot of the miss and the moment its second card was clicked. turn_first(slot),
        when given, turns the first card of each two."""
        slot = 0
        while True:
            assert slot + 1 < 24, "every pair tried was a match"
            if turn_first:
                turn_first(slot)
            else:
                assert self.try_turn(slot), f"slot {slot} did not turn"
            clicked = time.monotonic()
            assert self.try_turn(slot + 1), f"slot {slot + 1} did not turn"
            if self.w.slot_image(slot) != self.w.slot_image(slot + 1):
                return slot, clicked
            slot += 2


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
        # Each test's logs in a folder of its own, as the same programs run in several tests.
        self.screen = Screen(os.path.join(self.artifacts, self.name), self.plugins, *self.screen_size)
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
        return False


SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests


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
    with Test(name, screen) as t:
        test(t)
    print(f"{name}: passed")
