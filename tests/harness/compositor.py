# SPDX-License-Identifier: GPL-3.0-or-later
"""A headless Wayland compositor of the test's own (weston), with XWayland or without, and what
its log and its X server tell of the windows the programs make."""

import contextlib
import glob
import os
import re
import signal
import subprocess

from Xlib import display as xdisplay, ext as xext

from session_bus import SessionBus
from waiting import fail, terminate, wait_for

# Where Debian's Qt 6 keeps its platform plugins, whatever the architecture.
QT_PLATFORMS_FOLDER = (glob.glob("/usr/lib/*/qt6/plugins/platforms") or ["/usr/lib/qt6/plugins/platforms"])[0]


class Compositor:
    """A headless weston of the test's own, with XWayland or without, in a runtime folder of its
    own (`name` in the run's short runtime folder, for its socket and its bus's). Its log
    records, from its side, what every client asks of it ("proto") and what its X11 window
    manager is asked ("xwm-wm-x11"); with debug, its scene graph tells where it shows each
    window. Programs take its `env` as they take a Screen's."""

    SOCKET = "wayland-duplinca"

    def __init__(self, artifacts, runtime, plugins, name, xwayland, width=1280, height=800, debug=False):
        self.artifacts = os.path.join(artifacts, name)
        self.plugins = plugins
        os.makedirs(self.artifacts, exist_ok=True)
        runtime = os.path.join(runtime, name)
        os.makedirs(runtime, mode=0o700)
        xdg = os.path.join(runtime, "xdg")
        os.makedirs(xdg, mode=0o700)
        self.log_path = os.path.join(self.artifacts, "weston.log")
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.log_path)  # weston adds to a log it finds
        base = {k: v for k, v in os.environ.items()
                if not k.startswith("QT_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        base.update(XDG_RUNTIME_DIR=xdg)
        self.bus = SessionBus(os.path.join(self.artifacts, "session-bus.log"), base, os.path.join(runtime, "bus"))
        base["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        argv = ["weston", "--backend=headless-backend.so", f"--width={width}", f"--height={height}",
                "--no-config", f"--socket={self.SOCKET}", f"--log={self.log_path}",
                "--logger-scopes=log,proto,xwm-wm-x11"] + (["--xwayland"] if xwayland else []) + \
            (["--debug"] if debug else [])
        # Its output, and that of the clients and the X server it starts, to a file: never the console.
        self.out = open(os.path.join(self.artifacts, "weston.out"), "wb")
        self.proc = subprocess.Popen(argv, env=base, stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.out,
                                     start_new_session=True)
        self.pid = self.proc.pid
        self.env = dict(base, WAYLAND_DISPLAY=self.SOCKET)
        wait_for("weston's socket", lambda: self.proc.poll() is not None or
                 os.path.exists(os.path.join(xdg, self.SOCKET)), timeout=20)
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
        self.bus.close()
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

    def views(self, title):
        """Where weston shows each window with this title, as its scene graph tells (weston
        started with debug=True, which lets weston-debug read it): the part of each that weston
        counts as opaque (the window, without the shadow of its frame) as (x, y, width, height),
        in the order weston stacks them."""
        done = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                              timeout=10)
        if done.returncode != 0:
            fail(f"weston's scene graph could not be read: {done.stderr}")
        found, view = [], None
        for line in done.stdout.splitlines():
            if re.match(r"\s*View \d+ ", line):
                named = re.search(r"top-level window '(.*)', 0x[0-9a-f]+\):$", line)
                view = named and named.group(1) == title
            opaque = re.match(r"\s*\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\]", line)
            if view and opaque:
                x1, y1, x2, y2 = map(int, opaque.groups())
                found.append((x1, y1, x2 - x1, y2 - y1))
        return found
