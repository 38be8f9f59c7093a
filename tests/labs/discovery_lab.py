# SPDX-License-Identifier: GPL-3.0-or-later
"""Waiting games announced and found on a network of two hosts that the test makes: two network
namespaces joined by a veth pair, each with its own D-Bus system bus and avahi-daemon. Every
program here sees a private /run, so none can reach this machine's own system bus; no packet
leaves the two namespaces.
    discovery_lab.py DISCOVERY_DRIVER"""

import contextlib
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from waiting import poll

SKIP = 77
WAIT = 15.0  # seconds for any one event, on a loaded machine
PREFIX = "duplinca-dnssd-"
ADDRESSES = {"a": "10.77.0.1", "b": "10.77.0.2"}


def fail(message):
    raise AssertionError(message)


def die_with_parent():
    """Runs in each child before its program: a test killed outright leaves no daemon behind."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def private_run(*setup):
    """A shell line that gives the program a private /run (no way to this machine's system bus)
    and whatever `setup` adds, then starts it."""
    return " && ".join(["mount -t tmpfs tmpfs /run", *setup, 'exec "$@"'])


class Driver:
    """The discovery module in one namespace: commands in, one event per line out."""

    def __init__(self, lab, ns, host, bus, *args):
        self.name = f"{' '.join(args)} in {ns} as {host}"
        self.lines = []
        self.buffer = b""
        script = private_run('hostname "$0"')
        command = ["ip", "netns", "exec", lab.ns[ns], "unshare", "--mount", "--uts", "--propagation",
                   "private", "sh", "-c", script, host, lab.driver, *args]
        self.process = lab.start("-".join((ns, *args)), command, bus, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def mark(self):
        return len(self.lines)

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def close(self):
        """The end of its input: it must leave cleanly (the sanitizers check it then)."""
        self.process.stdin.close()
        try:
            status = self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            fail(f"{self.name}: still running {WAIT:.0f} s after its input ended")
        if status != 0:
            fail(f"{self.name}: ended with status {status}")

    def expect(self, what, check, since=0):
        """The first line from `since` on, split at tabs, for which check() holds."""
        end = time.monotonic() + WAIT
        seen = since
        while True:
            for fields in self.lines[seen:]:
                if check(fields):
                    return fields
            seen = len(self.lines)
            left = end - time.monotonic()
            if left <= 0:
                fail(f"{self.name}: no {what} within {WAIT:.0f} s; it said {self.lines}")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    fail(f"{self.name}: ended ({self.process.wait()}) before {what}; it said {self.lines}")
                self.buffer += chunk
                *complete, self.buffer = self.buffer.split(b"\n")
                self.lines += [line.decode().split("\t") for line in complete]


def game(name, build, host, port, address):
    """A check for a found line: the game as announced, with an IPv4 address and an IPv6
    link-local one (with the browser's interface as its scope) of the announcing host."""
    def check(fields):
        if fields[:5] != ["found", name, build, host, str(port)]:
            return False
        addresses = fields[5].split(" ")
        return address in addresses and any(re.fullmatch(r"fe80::[0-9a-f:]+%veth0", a) for a in addresses)
    return check


def said(event, name=None):
    return lambda fields: fields[0] == event and (name is None or fields[1:2] == [name])


class Lab:
    """Two hosts, a and b, on one link; each with its system bus and, unless told, its Avahi."""

    def __init__(self, driver):
        self.driver = driver
        self.processes = []
        # Named after this run, so that two runs side by side on one machine never meet.
        self.ns = {side: f"{PREFIX}{os.getpid()}-{side}" for side in "ab"}
        self.made = []  # the namespaces this run made: the only ones it removes
        self.dir = tempfile.mkdtemp(prefix=f"{PREFIX}{os.getpid()}-", dir="/tmp")
        self.avahi = {}

    def bus(self, name):
        return f"unix:path={self.dir}/{name}.bus"

    def start(self, label, command, bus, **pipes):
        env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
        env["DBUS_SYSTEM_BUS_ADDRESS"] = bus
        with open(f"{self.dir}/{len(self.processes)}-{label}.log", "wb") as log:
            process = subprocess.Popen(command, env=env, start_new_session=True, preexec_fn=die_with_parent,
                                       **{"stdin": subprocess.DEVNULL, "stderr": log, **pipes})
        self.processes.append(process)
        return process

    def __enter__(self):
        try:
            self.make_link()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def make_link(self):
        for side in "ab":
            run("ip", "netns", "add", self.ns[side])
            self.made.append(self.ns[side])
            # The link-local address is usable at once: no duplicate detection to wait for.
            run("ip", "netns", "exec", self.ns[side], "sysctl", "-qw", "net.ipv6.conf.default.accept_dad=0")
        run("ip", "-n", self.ns["a"], "link", "add", "veth0", "type", "veth", "peer", "name", "veth0",
            "netns", self.ns["b"])
        for side in "ab":
            run("ip", "-n", self.ns[side], "addr", "add", ADDRESSES[side] + "/24", "dev", "veth0")
            run("ip", "-n", self.ns[side], "link", "set", "veth0", "up")

    def start_bus(self, side, name):
        path = f"{self.dir}/{name}.conf"
        with open(path, "w") as conf:
            conf.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>{self.bus(name)}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
""")
        process = self.start(f"bus-{name}", ["ip", "netns", "exec", self.ns[side], "dbus-daemon", f"--config-file={path}",
                              "--nofork", "--print-address"], self.bus(name), stdout=subprocess.PIPE)
        ready, _, _ = select.select([process.stdout], [], [], WAIT)
        if not ready or not process.stdout.readline():
            fail(f"the bus {name} did not start")
        return self.bus(name)

    def start_avahi(self, side, host, services=()):
        """An avahi-daemon on this side's veth only, publishing nothing of its own but the
        static `services` (name, port, TXT records)."""
        bus = self.start_bus(side, side)
        conf = f"{self.dir}/avahi-{side}.conf"
        with open(conf, "w") as out:
            out.write(f"[server]\nhost-name={host}\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=veth0\n"
                      "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                      "[publish]\npublish-hinfo=no\npublish-workstation=no\n")
        folder = f"{self.dir}/services-{side}"
        os.makedirs(folder)
        for number, (name, port, txt) in enumerate(services):
            records = "".join(f"<txt-record>{record}</txt-record>" for record in txt)
            with open(f"{folder}/{number}.service", "w") as out:
                out.write(f"<?xml version='1.0' standalone='no'?><service-group><name>{name}</name><service>"
                          f"<type>_duplinca._tcp</type><port>{port}</port>{records}</service></service-group>")
        log = f"{self.dir}/avahi-{side}.out"
        script = private_run(f"mount --bind {folder} /etc/avahi/services")
        with open(log, "wb") as out:
            self.avahi[side] = self.start(
                f"avahi-{side}", ["ip", "netns", "exec", self.ns[side], "unshare", "--mount", "--propagation", "private",
                 "sh", "-c", script, "avahi", "avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits",
                 "-f", conf], bus, stdout=out, stderr=subprocess.STDOUT)
        return bus, log

    def wait_avahi(self, log):
        def started():
            with open(log, "rb") as f:
                return b"Server startup complete" in f.read()
        if not poll(started, WAIT):
            with open(log, "rb") as f:
                fail(f"avahi-daemon did not start: {f.read().decode(errors='replace')}")

    def stop(self, process):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()

    def __exit__(self, kind, error, trace):
        for process in reversed(self.processes):
            if process.poll() is None:
                self.stop(process)
        while self.made:
            subprocess.run(["ip", "netns", "del", self.made.pop()], stderr=subprocess.DEVNULL)
        if error is not None:
            for name in sorted(os.listdir(self.dir)):
                if name.endswith((".out", ".log")):
                    print(f"--- {name}\n{open(os.path.join(self.dir, name), errors='replace').read()}")
        shutil.rmtree(self.dir, ignore_errors=True)


# Announcements no game of ours makes, published by Avahi itself from its service files.
HOSTILE = [("Zelpo en &#x202E;afla", 5700, ["build=Zelpo", "host=alfa"]),  # reads "Zelpo en alfa"
           ("Partida rara", 5701, ["build=Zelpo2", "host=alfa&#x2028;Ganaste"])]


def announced_and_found(lab):
    bus_a, log_a = lab.start_avahi("a", "alfa", HOSTILE)
    bus_b, log_b = lab.start_avahi("b", "bravo")
    lab.wait_avahi(log_a)
    lab.wait_avahi(log_b)

    early = Driver(lab, "b", "bravo", bus_b, "browse")  # lists from before the game
    zelpo = Driver(lab, "a", "alfa", bus_a, "announce", "Zelpo", "5600")
    zelpo.expect("announcement", said("announced", "Zelpo en alfa"))
    early.expect("the game", game("Zelpo en alfa", "Zelpo", "alfa", 5600, ADDRESSES["a"]))
    # Started once the game is known: Avahi reports it at once from its cache, before a browser
    # made and started in one call could listen.
    late = Driver(lab, "b", "bravo", bus_b, "browse")
    late.expect("the game known before", game("Zelpo en alfa", "Zelpo", "alfa", 5600, ADDRESSES["a"]))

    # Another game on the same machine, and one on a machine of the same host name: each gets
    # a name of its own from Avahi.
    second = Driver(lab, "a", "alfa", bus_a, "announce", "Zelpo", "5601")
    second.expect("announcement renamed on its machine", said("announced", "Zelpo en alfa #2"))
    third = Driver(lab, "b", "alfa", bus_b, "announce", "Zelpo", "5602")
    name = third.expect("announcement renamed on the network", said("announced"))[1]
    if not re.fullmatch(r"Zelpo en alfa #\d+", name) or name == "Zelpo en alfa #2":
        fail(f"the game of the second 'alfa' is announced as {name!r}")
    late.expect("the second game", game("Zelpo en alfa #2", "Zelpo", "alfa", 5601, ADDRESSES["a"]))
    late.expect("the renamed game", game(name, "Zelpo", "alfa", 5602, ADDRESSES["b"]))
    # What cannot be shown as one line of plain text is not used: the game without it, or
    # without the game when it is the name.
    late.expect("the game that says odd things", game("Partida rara", "", "", 5701, ADDRESSES["a"]))

    # The waiting ends: withdrawn by the launcher, or the launcher killed.
    marks = early.mark(), late.mark()
    zelpo.send("withdraw")
    for browser, mark in zip((early, late), marks):
        browser.expect("the withdrawn game gone", said("gone", "Zelpo en alfa"), mark)
    lab.stop(second.process)
    late.expect("the killed launcher's game gone", said("gone", "Zelpo en alfa #2"), marks[1])
    zelpo.send("announce Zelpo 5603")  # waiting again, on another port
    late.expect("the game back", game("Zelpo en alfa", "Zelpo", "alfa", 5603, ADDRESSES["a"]), marks[1])
    mark = late.mark()
    zelpo.close()
    late.expect("the game of a launcher that ended gone", said("gone", "Zelpo en alfa"), mark)
    early.close()

    # By now the disguised name has long reached this list, had it been used.
    disguised = [fields for fields in late.lines if "\u202e" in "\t".join(fields)]
    if disguised:
        fail(f"a name that disguises itself is listed: {disguised}")

    # Avahi stops under a browser and an announcer: what was found goes, and they say so.
    mark = late.mark()
    lab.stop(lab.avahi["b"])
    late.expect("the list's games gone", said("gone", name), mark)
    late.expect("the list unavailable", said("unavailable"), mark)
    third.expect("the announcement failed", said("failed"))
    if any(fields[0] == "found" for fields in late.lines[mark:]):
        fail(f"a game listed after Avahi stopped: {late.lines[mark:]}")


def without_avahi(lab):
    cases = [("a system bus without Avahi", lab.start_bus("a", "empty")),
             ("no system bus", f"unix:path={lab.dir}/nothing.bus")]
    for case, bus in cases:
        browser = Driver(lab, "a", "alfa", bus, "browse")
        announcer = Driver(lab, "a", "alfa", bus, "announce", "Duplinca", "5600")
        browser.expect(f"'unavailable' with {case}", said("unavailable"))
        announcer.expect(f"'failed' with {case}", said("failed"))


def main():
    if os.geteuid() != 0:
        print("skipped: network namespaces take root")
        return SKIP
    missing = [tool for tool in ("ip", "unshare", "dbus-daemon", "avahi-daemon") if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} missing (scripts/setup.sh installs them)")
        return SKIP
    probe = f"{PREFIX}{os.getpid()}-p"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        print(f"skipped: no network namespaces here: {made.stderr.strip()}")
        return SKIP
    run("ip", "netns", "del", probe)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))  # cleans up on the way out
    with Lab(sys.argv[1]) as lab:
        announced_and_found(lab)
        without_avahi(lab)
    print("games announced, found, renamed and gone; no Avahi reported")
    return 0


if __name__ == "__main__":
    sys.exit(main())
