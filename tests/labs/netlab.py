# SPDX-License-Identifier: GPL-3.0-or-later
"""A lab of two hosts on a link that loses packets or holds them back with jitter, as a
wireless link or the internet does: netplay's network namespaces, loss by nftables on each
host's input hook, delay and jitter by a VDE wire filter in the wire between host a and the
network. The daemons run in sessions of their own, log to files, and end with the lab, which
then removes its namespaces, also when a test fails."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import time

import netplay as net
import wholeprog as wp

ADDRESSES = ("198.51.100.1", "198.51.100.2")  # a documentation range
PORTS = "5600-5699"  # what the loss applies to: the games' connections
BARE_SEGMENT = 52  # IPv4 and TCP headers with timestamps: a segment that carries no bytes
# Declared, deleted and made again: a second loss replaces the first, and its counts.
LOSS_TABLE = """table inet duplinca_loss
delete table inet duplinca_loss
table inet duplinca_loss {{
  chain input {{
    type filter hook input priority 0; policy accept;
    tcp dport {ports} tcp flags ! syn ip length > {bare} numgen random mod 100 < {percent} counter drop
    tcp sport {ports} tcp flags ! syn ip length > {bare} numgen random mod 100 < {percent} counter drop
  }}
}}
"""


class Lab:
    """Hosts a (ADDRESSES[0]) and b (ADDRESSES[1]). With a `delay` (milliseconds, uniform
    within ± `jitter`, packets reordered as they fall) every packet between them is held back
    that long each way; `lose()` drops a share of the games' packets each way."""

    def __init__(self, t, tag, delay=None, jitter=0):
        for tool in ("nft", "vde_switch", "wirefilter"):
            if not shutil.which(tool):
                wp.fail(f"{tool} is missing: run scripts/setup.sh")
        self.logs = t.screen.artifacts
        self.runtime = t.runtime  # the VDE hub's sockets
        self.tag = tag
        self.daemons = []
        self.ns = net.Namespaces(tag, switched=delay is not None, addresses=ADDRESSES)
        t.started.append(self)
        try:
            if delay is not None:
                self._hold_back(delay, jitter)
        except BaseException:
            self.stop()
            raise

    @property
    def names(self):
        return self.ns.names

    def _hold_back(self, delay, jitter):
        # Host a's link leaves the network's bridge for one of its own with tap "ta", which a
        # VDE hub takes; the wire filter carries the hub's traffic to tap "tb" on the network's
        # bridge, and back, holding each packet back on the way.
        wire = self.ns.wire
        ip = lambda *args: net.ip("-n", wire, *args)  # noqa: E731
        ip("link", "add", "hosta", "type", "bridge")
        ip("link", "set", self.ns.wire_links[0], "nomaster")
        ip("link", "set", self.ns.wire_links[0], "master", "hosta")
        for tap, bridge in (("ta", "hosta"), ("tb", "net")):
            ip("tuntap", "add", "dev", tap, "mode", "tap")
            ip("link", "set", tap, "master", bridge, "up")
        ip("link", "set", "hosta", "up")
        sock = os.path.join(self.runtime, f"vde-{self.tag}")
        self._daemon("vde_switch", ["vde_switch", "--hub", "--tap", "ta", "--sock", sock])
        wp.wait_for("the VDE hub's socket", lambda: os.path.exists(os.path.join(sock, "ctl")), timeout=10)
        self._daemon("wirefilter", ["wirefilter", "-v", f"{sock}:tap://tb", "-d", f"{delay}+{jitter}", "-N"])
        self._known_neighbours()

    def _known_neighbours(self):
        # The delay stands for the path beyond a host's first hop, but the wire filter holds back
        # ARP too, and Linux gives an address up after three probes a second apart: past a round
        # trip of three seconds a host would drop what it sends each time it asks again for the
        # other's address, as no host behind a slow internet path does. Each knows the other's.
        macs = [json.loads(subprocess.run(["ip", "-n", n, "-j", "link", "show", link], check=True, capture_output=True,
                                          text=True, timeout=10).stdout)[0]["address"]
                for n, link in zip(self.names, self.ns.links)]
        for k, (n, link) in enumerate(zip(self.names, self.ns.links)):
            net.ip("-n", n, "neigh", "replace", ADDRESSES[1 - k], "lladdr", macs[1 - k], "dev", link, "nud", "permanent")

    def _daemon(self, name, argv):
        """A daemon in the wire, in a session of its own, its output to a file; its standard
        input a pipe that stays open, or it would take the end of its console for a quit."""
        log = open(os.path.join(self.logs, f"{name}-{self.tag}.log"), "wb")
        proc = subprocess.Popen(["ip", "netns", "exec", self.ns.wire, *argv], stdin=subprocess.PIPE,
                                stdout=log, stderr=log, start_new_session=True)
        self.daemons.append((proc, log))
        time.sleep(0.2)  # one that cannot start ends within this
        if proc.poll() is not None:
            wp.fail(f"{name} ended at its start: see {log.name}")

    def lose(self, percent):
        """Each host drops `percent` % of the games' segments that carry bytes and reach it,
        not the handshake nor bare acknowledgements: with those lost too, a join through such a
        link fails now and then (a lost last ACK of the handshake holds the waiting side's accept
        back by a second, and its greeting then goes with TCP's first, slow resends), which is
        not what the lab is for."""
        table = LOSS_TABLE.format(ports=PORTS, percent=percent, bare=BARE_SEGMENT)
        for n in self.names:
            subprocess.run(["ip", "netns", "exec", n, "nft", "-f", "-"], input=table.encode(), check=True,
                           capture_output=True, timeout=10)

    def dropped(self):
        """How many packets the loss has dropped, on both hosts."""
        total = 0
        for n in self.names:
            listed = subprocess.run(["ip", "netns", "exec", n, "nft", "list", "table", "inet", "duplinca_loss"],
                                    check=True, capture_output=True, text=True, timeout=10).stdout
            total += sum(int(p) for p in re.findall(r"counter packets (\d+)", listed))
        return total

    def round_trip(self):
        """The time a TCP connect from host a to host b takes once b's address is known there:
        one round trip (a check that the wire filter is in the way)."""
        probe = ("import socket, time\n"
                 "def once():\n"
                 "    s = socket.socket()\n"
                 "    t = time.monotonic()\n"
                 "    s.connect_ex(('%s', 9))\n"
                 "    s.close()\n"
                 "    return time.monotonic() - t\n"
                 "once()\n"
                 "print(once())\n") % ADDRESSES[1]
        done = subprocess.run(["ip", "netns", "exec", self.names[0], "/usr/bin/python3", "-c", probe],
                              check=True, capture_output=True, text=True, timeout=30)
        return float(done.stdout)

    def stop(self):
        while self.daemons:
            proc, log = self.daemons.pop()
            with contextlib.suppress(OSError):
                proc.stdin.close()
            wp.terminate(proc)
            log.close()
        self.ns.stop()
