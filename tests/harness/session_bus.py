# SPDX-License-Identifier: GPL-3.0-or-later
"""A private D-Bus session bus, as every desktop session has: without one, Qt's D-Bus, and with
it the accessibility bridge, starts a bus of its own through dbus-launch where that is
installed, at each program's start, which on a busy machine costs seconds. Its socket is a file,
so that programs in other network namespaces reach it too."""

import contextlib
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from waiting import fail, terminate


class SessionBus:
    def __init__(self, log_path, env, folder=None):
        """Its socket in `folder`, made here (in the run's short runtime folder), or else in a
        short folder of its own under /tmp: a socket's path is bounded at 107 bytes."""
        if folder:
            os.makedirs(folder, mode=0o700)
            self.dir = folder
        else:
            self.dir = tempfile.mkdtemp(prefix="duplinca-bus-")
        self.log = open(log_path, "wb")
        env = {k: v for k, v in env.items() if not k.startswith(("DBUS_", "AT_SPI"))}
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--address=unix:path={self.dir}/bus", "--print-address=1"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        self.address = self._printed_address()

    def _printed_address(self):
        address, end = b"", time.monotonic() + 20
        while not address.endswith(b"\n"):
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(self.proc.stdout.fileno(), 256) if ready else b""
            if not chunk:
                self.close()
                fail(f"the session bus gave no address ({'running' if self.proc.poll() is None else 'ended'})")
            address += chunk
        return address.decode().strip()

    def close(self):
        """Ends the bus and whatever it started for its services."""
        terminate(self.proc)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.stdout.close()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
