# SPDX-License-Identifier: GPL-3.0-or-later
"""A lab of strangers and scanners against a waiting duplinca-red, run inside the test's network
namespace (`ip netns exec NS python3 attackers.py CONFIG RESULT`, which Swarm starts), from many
loopback or lab addresses bound before each connect. One event loop, non-blocking sockets, bounded in time and
in connections; what each connection heard is written to RESULT as JSON when the time is up.

CONFIG (JSON): target [host, port], seconds, and any of
  flood:    {source, connections}: that many connections from one address, each sending a byte
            of a greeting a second, opened again as soon as closed;
  guessers: {sources, per_source}: connections that greet as duplinca-red with a wrong code,
            opened again as soon as answered or closed;
  scanner:  {sources, in_flight}: guesses counted up through the code's alphabet, each from the
            next source address in turn.
Each connection ends as one outcome: "refused" (no connection), "lleno", "codigo", "jugando",
"acepta", another answer word, "closed" (closed without an answer after we greeted), or
"stranger" (closed before we greeted: a flood's slow connection)."""

import errno
import json
import os
import selectors
import socket
import subprocess
import sys
import time

from waiting import fail

ALPHABET = "ACDEFGHJKMNPQRTVWXY34679"
GREETING = "duplinca-red/1 1.00 Duplinca rev=2"
SLOW_BYTES = (GREETING + "\n").encode()
MOST_CONNECTIONS = 3_000_000  # a bound on the loop whatever the machine's speed
REOPEN_AFTER_REFUSAL = 0.1  # no busy loop once the game has stopped listening


def guess(i):
    """The i-th code of the alphabet, counting up: AAAAAAAA, AAAAAAAC, ..."""
    symbols = []
    for _ in range(8):
        i, k = divmod(i, len(ALPHABET))
        symbols.append(ALPHABET[k])
    return "".join(reversed(symbols))


class Attacker:
    """A slot of one kind that keeps one connection open at a time."""

    def __init__(self, kind, sources, family, turn=0, step=1):
        self.kind, self.sources, self.family = kind, sources, family
        self.turn, self.step = turn, step
        self.source = sources[0]
        self.connecting = False
        self.sock = None
        self.heard = b""
        self.greeted = False
        self.next_byte = 0
        self.next_at = 0.0


class Run:
    def __init__(self, config):
        self.target = tuple(config["target"])
        self.family = socket.AF_INET6 if ":" in self.target[0] else socket.AF_INET
        self.deadline = time.monotonic() + config["seconds"]
        self.selector = selectors.DefaultSelector()
        self.attackers = []
        self.events = []  # [seconds since the start, kind, outcome, source], but the flood's
        self.counts = {}  # "kind outcome": how many
        self.started = time.monotonic()
        self.opened = 0
        self.guesses = 0
        self.reopen = []  # (time, attacker)
        flood = config.get("flood")
        if flood:
            self.attackers += [Attacker("flood", [flood["source"]], self.family)
                               for _ in range(flood["connections"])]
        guessers = config.get("guessers")
        if guessers:
            self.attackers += [Attacker("guesser", [s], self.family)
                               for s in guessers["sources"] for _ in range(guessers["per_source"])]
        scanner = config.get("scanner")
        if scanner:
            shared, count = list(scanner["sources"]), scanner["in_flight"]
            self.attackers += [Attacker("scanner", shared, self.family, i, count) for i in range(count)]

    def open(self, a):
        if self.opened >= MOST_CONNECTIONS:
            return
        self.opened += 1
        source = a.sources[a.turn % len(a.sources)]
        a.turn += a.step
        a.sock = socket.socket(self.family, socket.SOCK_STREAM)
        a.sock.setblocking(False)
        a.sock.bind((source, 0))
        a.heard, a.greeted, a.next_byte = b"", False, 0
        a.source = source
        err = a.sock.connect_ex(self.target)
        if err not in (0, errno.EINPROGRESS):
            return self.end(a, "refused")
        self.selector.register(a.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, a)
        a.connecting = True
        a.next_at = time.monotonic() + 1.0

    def end(self, a, outcome):
        if a.sock is not None:
            try:
                self.selector.unregister(a.sock)
            except (KeyError, ValueError):
                pass
            a.sock.close()
            a.sock = None
        key = f"{a.kind} {outcome}"
        self.counts[key] = self.counts.get(key, 0) + 1
        if a.kind != "flood":
            self.events.append([round(time.monotonic() - self.started, 3), a.kind, outcome, a.source])
        wait = REOPEN_AFTER_REFUSAL if outcome == "refused" else 0.0
        self.reopen.append((time.monotonic() + wait, a))

    def readable(self, a):
        try:
            data = a.sock.recv(4096)
        except ConnectionError:
            data = b""
        if not data:
            return self.closed(a)
        a.heard += data
        lines = a.heard.split(b"\n")
        if len(lines) < 2:
            return
        if len(lines) > 2 and lines[1]:  # an answer said with the greeting: lleno, jugando
            return self.end(a, lines[1].decode(errors="replace"))
        if a.kind == "flood":
            return
        if len(lines) > 2:
            return self.end(a, lines[1].decode(errors="replace"))
        if not a.greeted:
            a.greeted = True
            code = guess(self.guesses) if a.kind == "scanner" else "YYYYYYYY"
            self.guesses += 1
            try:
                a.sock.send(f"{GREETING} code={code}\n".encode())
            except OSError:
                return self.closed(a)

    def closed(self, a):
        lines = a.heard.split(b"\n")
        if len(lines) > 2 and lines[1]:
            return self.end(a, lines[1].decode(errors="replace"))
        self.end(a, "closed" if a.greeted else "stranger")

    def writable(self, a):
        a.connecting = False
        if a.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            return self.end(a, "refused")
        self.selector.modify(a.sock, selectors.EVENT_READ, a)

    def trickle(self, now):
        """Each flood connection sends the next byte of a greeting once a second."""
        for a in self.attackers:
            if a.kind == "flood" and a.sock is not None and not a.connecting and now >= a.next_at:
                a.next_at = now + 1.0
                try:
                    a.sock.send(SLOW_BYTES[a.next_byte % len(SLOW_BYTES):][:1])
                    a.next_byte += 1
                except OSError:
                    self.closed(a)

    def loop(self):
        for a in self.attackers:
            self.open(a)
        while time.monotonic() < self.deadline:
            for key, mask in self.selector.select(timeout=0.05):
                a = key.data
                if a.sock is None:
                    continue
                if a.connecting and mask & selectors.EVENT_WRITE:
                    self.writable(a)
                elif mask & selectors.EVENT_READ:
                    self.readable(a)
            now = time.monotonic()
            self.trickle(now)
            due = [item for item in self.reopen if item[0] <= now]
            self.reopen = [item for item in self.reopen if item[0] > now]
            for _, a in due:
                self.open(a)
        for a in self.attackers:
            if a.sock is not None:
                a.sock.close()


class Swarm:
    """The attackers started in `netns` with this config, as a process of the test's own, ended
    with the test; result() waits for their time to be up and gives what they heard."""

    def __init__(self, t, netns, name, **config):
        self.seconds = config["seconds"]
        self.config = os.path.join(t.screen.artifacts, f"{name}.json")
        self.result_path = os.path.join(t.screen.artifacts, f"{name}-heard.json")
        with open(self.config, "w") as f:
            json.dump(config, f)
        self.log = open(os.path.join(t.screen.artifacts, f"{name}.log"), "wb")
        self.proc = subprocess.Popen(["ip", "netns", "exec", netns, sys.executable, "-B", os.path.abspath(__file__),
                                      self.config, self.result_path],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        self.started = time.monotonic()
        t.started.append(self)

    def result(self):
        try:
            status = self.proc.wait(self.seconds + 30)
        except subprocess.TimeoutExpired:
            fail(f"the attackers did not end within {self.seconds + 30} s")
        if status != 0:
            with open(self.log.name, "rb") as f:
                fail(f"the attackers failed ({status}): {f.read().decode(errors='replace')}")
        with open(self.result_path) as f:
            return json.load(f)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self.log.close()


def main():
    with open(sys.argv[1]) as f:
        run = Run(json.load(f))
    run.loop()
    with open(sys.argv[2], "w") as f:
        json.dump({"opened": run.opened, "guesses": run.guesses, "counts": run.counts, "events": run.events}, f)


if __name__ == "__main__":
    main()
