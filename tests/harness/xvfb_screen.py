# SPDX-License-Identifier: GPL-3.0-or-later
"""The screen of the whole-program tests: a private Xvfb, its windows and their pixels, what a
player does with mouse and keys, and a game window read through its cards."""

import contextlib
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

from Xlib import X, Xatom, display as xdisplay, protocol

from session_bus import SessionBus
from waiting import check, fail, poll, terminate, wait_for

TITLE = " " * 39 + "DUPLINCA"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Screen:
    """A private Xvfb, and what a player does with mouse and keys. Its sockets (the session
    bus's, and what the programs' XDG_RUNTIME_DIR holds) go to `runtime`, a short folder made
    here, or else one of its own under /tmp, removed at close()."""

    def __init__(self, artifacts, plugins, width=1280, height=800, runtime=None):
        os.makedirs(artifacts, exist_ok=True)
        self.artifacts = artifacts
        self.plugins = plugins
        if runtime:
            os.makedirs(runtime, mode=0o700)
            self.runtime = runtime
        else:
            self.runtime = tempfile.mkdtemp(prefix="duplinca-")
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
        xdg = os.path.join(self.runtime, "xdg")
        os.makedirs(xdg, mode=0o700)
        self.env.update(DISPLAY=self.name, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=xdg)
        self.env.pop("XAUTHORITY", None)
        self.bus = SessionBus(os.path.join(artifacts, "session-bus.log"), self.env, os.path.join(self.runtime, "bus"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.d = xdisplay.Display(self.name)
        self.root = self.d.screen().root

    def close(self):
        with contextlib.suppress(Exception):
            self.d.close()
        terminate(self.xvfb)
        self.bus.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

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
        time.sleep(0.1)  # Qt repaints a moved window after the move: two still captures only then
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
        check(wanted and instance == wanted[0],
              f"{self!r} has WM_CLASS {self.xwin.get_wm_class()}, "
              f"not {desktop_id}'s StartupWMClass {wanted}")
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
        return bool(poll(lambda: self.face_up(slot), timeout))

    def turn_until_a_miss(self, turn_first=None):
        """Turns cards two by two from slot 0 until two differ (a pair keeps the turn); returns
        the first slot of the miss and the moment its second card was clicked. turn_first(slot),
        when given, turns the first card of each two."""
        slot = 0
        while True:
            check(slot + 1 < 24, "every pair tried was a match")
            if turn_first:
                turn_first(slot)
            else:
                check(self.try_turn(slot), f"slot {slot} did not turn")
            clicked = time.monotonic()
            check(self.try_turn(slot + 1), f"slot {slot + 1} did not turn")
            if self.w.slot_image(slot) != self.w.slot_image(slot + 1):
                return slot, clicked
            slot += 2
