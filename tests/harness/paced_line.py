# SPDX-License-Identifier: GPL-3.0-or-later
"""The serial line of the whole-program tests: ptys whose slaves the programs get as their
/dev/ttyS0, joined by a paced relay that logs each direction with times."""

import contextlib
import fcntl
import os
import pty
import select
import threading
import time
import tty

BYTE_TIME = 1 / 960  # 9600 baud, 8N1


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
