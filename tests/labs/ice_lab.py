# SPDX-License-Identifier: GPL-3.0-or-later
"""Two homes behind Linux routers that forward nothing, and the "internet" between them, in
network namespaces named after the run, on documentation addresses only. Each router
masquerades its home's connections (with `random`, a port per destination: a symmetric NAT)
and drops whatever comes in from outside unasked (`iifname WAN ct state new drop`), as home
routers do; no UPnP, no NAT-PMP. In the internet, Debian's coturn serves STUN and TURN (one
user) on one address. coturn runs in a private mount namespace with /dev/null over
/dev/console, checked before it starts; every daemon's output goes to files; each router
counts what its homes send anywhere but the lab's own addresses, so that a test can check that
nothing went to a public server. Asked, a VDE wire filter holds back what crosses one home's
internet link, and the other home's router forwards a TCP port, for a benchmark's ways to
compare. The namespaces go with the lab, also when a test fails."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time

INTERNET = "198.51.100.0/24"
TURN_SERVER, NOBODY = "198.51.100.3", "198.51.100.9"  # NOBODY: an address where nothing answers
WORLD = "198.51.100.250"  # where the internet sends what is for no address of the lab
TURN_PORT = 3478
STUN = f"{TURN_SERVER}:{TURN_PORT}"
TURN_USER, TURN_PASSWORD = "duplinca", "lab-only-secret"
HOMES = {  # home host, router's home side, router's outside address, home network
    "a": ("192.0.2.2", "192.0.2.1", "198.51.100.1", "192.0.2.0/26"),
    "b": ("192.0.2.66", "192.0.2.65", "198.51.100.2", "192.0.2.64/26"),
}

ROUTER = """table inet home {{
  counter elsewhere {{ }}
  chain input {{
    type filter hook input priority 0; policy accept;
    iifname "{wan}" ct state new drop
  }}
  chain forward {{
    type filter hook forward priority 0; policy drop;
    iifname "{lan}" ip daddr != {{ {internet}, 192.0.2.0/24 }} counter name "elsewhere" drop
    iifname "{lan}" meta nfproto ipv6 counter name "elsewhere" drop
    ct state established,related accept
    iifname "{lan}" oifname "{wan}" accept
  }}
  chain postrouting {{
    type nat hook postrouting priority 100; policy accept;
    oifname "{wan}" masquerade{random}
  }}
}}
"""

# A port forwarded by hand: new connections to it from outside go to the home's host.
FORWARD = """table inet home {{
  chain prerouting {{
    type nat hook prerouting priority -100; policy accept;
    iifname "{wan}" tcp dport {port} dnat ip to {host}
  }}
}}
add rule inet home forward iifname "{wan}" ct status dnat accept
"""

# Daemons never write to the console: /dev/null over it, checked, before they start.
QUIET_CONSOLE = ('mount --bind /dev/null /dev/console && [ "$(stat -L -c %t:%T /dev/console)" = 1:3 ] '
                 '&& exec "$@"')
# A program of ours sees no serial device: /dev/null over each, /dev/ttyS0 checked.
NO_SERIAL = ('for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do [ -e "$d" ] && mount --bind /dev/null "$d"; done; '
             '[ "$(stat -L -c %t:%T /dev/ttyS0)" = 1:3 ] && exec "$@"')


class LabError(Exception):
    pass


def run(*argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, timeout=10, **kwargs)
    if done.returncode != 0:
        raise LabError(f"{' '.join(argv)}: {done.stderr.decode(errors='replace').strip()}")
    return done


class IceLab:
    """Namespaces: inet, router-a, router-b, home-a, home-b. start() makes them; stop() ends all."""

    def __init__(self, logs, tag="ice"):
        for tool in ("nft", "turnserver", "unshare", "ip"):
            if not shutil.which(tool):
                raise LabError(f"{tool} is missing: run scripts/setup.sh")
        self.logs = logs
        pid = os.getpid()
        self.ns = {n: f"duplinca-{tag}-{pid}-{n}" for n in ("inet", "ra", "rb", "ha", "hb")}
        self.made, self.daemons = [], []
        self.wire = None  # the VDE hub's folder, when the lab holds packets back
        self.tag = f"d{tag[:2]}{pid % 100000}"  # interface names stay within 15 characters

    def start(self, symmetric=False, turn=True, delay=None, forward=None):
        """`delay`: milliseconds each way on home b's internet link, which every way between
        the homes crosses, through the relay as directly. `forward`: a TCP port that home a's
        router forwards to home a, as a player sets one by hand."""
        try:
            self._make(symmetric)
            if delay is not None:
                self._hold_back(delay)
            if forward is not None:
                self._forward(forward)
            if turn:
                self._coturn()
        except BaseException:
            self.stop()
            raise

    def _make(self, symmetric):
        for name in self.ns.values():
            run("ip", "netns", "add", name)
            self.made.append(name)
        inet = self.ns["inet"]
        for ns in self.ns.values():
            run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", inet, "link", "add", "name", "inet", "type", "bridge")
        run("ip", "-n", inet, "addr", "add", TURN_SERVER + "/24", "dev", "inet")
        run("ip", "-n", inet, "link", "set", "inet", "up")
        # The rest of the world: a neighbour that is nobody's, so that what is sent to a home's
        # own address is lost on the way, as on the internet, and not refused at once (coturn
        # ends a relay whose send fails outright).
        run("ip", "-n", inet, "neigh", "add", WORLD, "lladdr", "02:00:00:00:00:01", "dev", "inet", "nud", "permanent")
        run("ip", "-n", inet, "route", "add", "default", "via", WORLD)
        for side, (host, lan_address, wan_address, home_net) in HOMES.items():
            self._home(side, host, lan_address, wan_address, home_net, symmetric)

    def _home(self, side, host, lan_address, wan_address, home_net, symmetric):
        home, router, inet = self.ns["h" + side], self.ns["r" + side], self.ns["inet"]
        lan, wan = f"{self.tag}{side}l", f"{self.tag}{side}w"
        run("ip", "link", "add", lan + "h", "netns", home, "type", "veth", "peer", "name", lan, "netns", router)
        run("ip", "link", "add", wan + "i", "netns", inet, "type", "veth", "peer", "name", wan, "netns", router)
        prefix = home_net.split("/")[1]
        for ns, link, address in ((home, lan + "h", f"{host}/{prefix}"), (router, lan, f"{lan_address}/{prefix}"),
                                  (router, wan, wan_address + "/24")):
            run("ip", "-n", ns, "addr", "add", address, "dev", link)
            run("ip", "-n", ns, "link", "set", link, "up")
        run("ip", "-n", inet, "link", "set", wan + "i", "master", "inet")
        run("ip", "-n", inet, "link", "set", wan + "i", "up")
        run("ip", "-n", home, "route", "add", "default", "via", lan_address)  # the home's only way out
        # Everything else through the internet, where the router's counter sees (and drops) it.
        run("ip", "-n", router, "route", "add", "default", "via", TURN_SERVER)
        run("ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        table = ROUTER.format(lan=lan, wan=wan, internet=INTERNET, random=" random" if symmetric else "")
        run("ip", "netns", "exec", router, "nft", "-f", "-", input=table.encode())

    def _hold_back(self, delay):
        # Home b's router leaves the internet's bridge for one of its own with a tap that a VDE
        # hub takes; the wire filter carries the hub's packets to a tap on the internet's bridge
        # and back, holding each back on the way (this kernel has no netem).
        inet, side = self.ns["inet"], f"{self.tag}bx"
        ip = lambda *args: run("ip", "-n", inet, *args)  # noqa: E731
        ip("link", "add", side, "type", "bridge")
        ip("link", "set", f"{self.tag}bwi", "nomaster")
        ip("link", "set", f"{self.tag}bwi", "master", side)
        for tap, bridge in ((f"{self.tag}ta", side), (f"{self.tag}tb", "inet")):
            ip("tuntap", "add", "dev", tap, "mode", "tap")
            ip("link", "set", tap, "master", bridge, "up")
        ip("link", "set", side, "up")
        self.wire = tempfile.mkdtemp(prefix="duplinca-vde-")  # a short path: a socket's name lies in it
        sock = os.path.join(self.wire, "hub")
        # Their standard input a pipe that stays open, or they take its end for a quit.
        self.daemon("vde_switch", "inet", ["vde_switch", "--hub", "--tap", f"{self.tag}ta", "--sock", sock],
                    QUIET_CONSOLE, stdin=subprocess.PIPE)
        end = time.monotonic() + 10
        while not os.path.exists(os.path.join(sock, "ctl")):
            if time.monotonic() > end:
                raise LabError("the VDE hub did not start: " + self.log("vde_switch"))
            time.sleep(0.1)
        self.daemon("wirefilter", "inet", ["wirefilter", "-v", f"{sock}:tap://{self.tag}tb", "-d", str(delay)],
                    QUIET_CONSOLE, stdin=subprocess.PIPE)

    def _forward(self, port):
        host, _, _, _ = HOMES["a"]
        router, wan = self.ns["ra"], f"{self.tag}aw"
        rules = FORWARD.format(wan=wan, port=port, host=host)
        run("ip", "netns", "exec", router, "nft", "-f", "-", input=rules.encode())

    def _coturn(self):
        folder = os.path.join(self.logs, "coturn")
        os.makedirs(folder, exist_ok=True)
        argv = ["turnserver", "-n", "--listening-ip", TURN_SERVER, "--relay-ip", TURN_SERVER,
                "--listening-port", str(TURN_PORT), "--min-port", "49152", "--max-port", "49407",
                "--lt-cred-mech", "--user", f"{TURN_USER}:{TURN_PASSWORD}", "--realm", "lab.invalid",
                "--no-tls", "--no-dtls", "--no-cli", "--no-multicast-peers",
                "--db", os.path.join(folder, "turndb"), "--pidfile", os.path.join(folder, "turn.pid"),
                "--log-file", "stdout", "--simple-log", "--verbose"]
        self.coturn = self.daemon("coturn", "inet", argv, QUIET_CONSOLE)
        end = time.monotonic() + 15
        while "Total General servers" not in self.log("coturn") and "listener opened" not in self.log("coturn"):
            if self.coturn.poll() is not None or time.monotonic() > end:
                raise LabError("coturn did not start: " + self.log("coturn")[-2000:])
            time.sleep(0.1)
        time.sleep(0.5)  # its relay threads

    def log(self, name):
        with open(os.path.join(self.logs, f"{name}.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def daemon(self, name, ns, argv, guard, **kwargs):
        """A program in namespace `ns`, in a private mount namespace that `guard` prepares."""
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        wrap = ["ip", "netns", "exec", self.ns[ns], "unshare", "--mount", "--propagation", "private",
                "sh", "-c", guard, "sh"]
        kwargs.setdefault("stdout", log)
        proc = subprocess.Popen(wrap + argv, stdin=kwargs.pop("stdin", subprocess.DEVNULL), stderr=log,
                                start_new_session=True, **kwargs)
        self.daemons.append((proc, log))
        return proc

    def sent_elsewhere(self):
        """Packets the homes sent to anything but the lab's addresses, both routers together."""
        total = 0
        for side in HOMES:
            listed = run("ip", "netns", "exec", self.ns["r" + side], "nft", "list", "counter", "inet", "home",
                         "elsewhere").stdout.decode()
            total += int(listed.split("packets")[1].split()[0])
        return total

    def stop(self):
        while self.daemons:
            proc, log = self.daemons.pop()
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, 15)
                    proc.wait(5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(proc.pid, 9)
                    proc.wait(5)
            log.close()
        while self.made:
            subprocess.run(["ip", "netns", "del", self.made.pop()], capture_output=True, timeout=10)
        if self.wire:
            shutil.rmtree(self.wire, ignore_errors=True)


class Driver:
    """The driver in one home: its lines, each split at the first tab."""

    def __init__(self, lab, side, role, *options, env=None):
        self.name = f"{role} in home {side}"
        self.lines, self.buffer = [], b""
        argv = [lab.driver, role, *options]
        self.process = lab.daemon(f"{role}-{side}-{lab.runs}", "h" + side, argv, NO_SERIAL,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env={**os.environ, **(env or {})})

    def expect(self, key, within=30.0):
        end = time.monotonic() + within
        while True:
            for kind, _, value in (line.partition("\t") for line in self.lines):
                if kind == key:
                    return value
                if kind in ("failed", "refused") and key != "failed":
                    raise LabError(f"{self.name}: failed: {value}")
            left = end - time.monotonic()
            if left <= 0:
                raise LabError(f"{self.name}: no {key!r} within {within:.0f} s; said {self.lines}")
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk and self.process.poll() is not None:
                    raise LabError(f"{self.name}: ended before {key!r}; said {self.lines}")
                self.buffer += chunk
                *whole, self.buffer = self.buffer.split(b"\n")
                self.lines += [line.decode("utf-8", "replace") for line in whole]

    def give(self, word):
        self.process.stdin.write(word.encode() + b"\n")
        self.process.stdin.flush()

    def wait(self, within=15.0):
        try:
            return self.process.wait(within)
        except subprocess.TimeoutExpired:
            raise LabError(f"{self.name}: still running {within:.0f} s after it should have ended")


def pair(lab, waiting_options=(), joining_options=(), env=None):
    lab.runs += 1
    waiting = Driver(lab, "a", "wait", *waiting_options, env=env)
    joining = Driver(lab, "b", "join", *joining_options, env=env)
    return waiting, joining


def exchange_words(waiting, joining, answer_delay=6.0):
    """The invitation to the joiner at once, its answer back after a player's delay (longer
    than one round of checks); both sides' paths, and the time from the answer given to both
    connected."""
    joining.give(waiting.expect("offer"))
    answer = joining.expect("offer")
    time.sleep(answer_delay)
    given = time.monotonic()
    waiting.give(answer)
    paths = waiting.expect("connected"), joining.expect("connected")
    return paths, time.monotonic() - given


def launcher(t, lab, home, args, name, answers=None, env=None):
    """duplinca-red in a home of the lab (`t` a whole-program test of the harness), its standard
    input the test's pipe `answers` (where a player would paste), the window watcher loaded into
    its game (`env` may name other plugins)."""
    import netplay as net
    import watching as w
    import wholeprog as wp
    env = {**dict(QT_QPA_GENERIC_PLUGINS=w.PLUGINS, NSSWITCH=net.nsswitch(t),
                  DBUS_SYSTEM_BUS_ADDRESS=net.no_system_bus(t), **w.WITH_FACES), **(env or {})}
    command = [os.path.join(t.bin, "duplinca-red"), *args]
    if answers:
        command = ["sh", "-c", 'exec "$0" "$@" <"$ANSWERS"', *command]
        env["ANSWERS"] = answers
    p = wp.Program(t.screen, ["ip", "netns", "exec", lab.ns[home], *command], None, name, env_extra=env)
    t.started.append(p)
    return p


def answers_pipe(t, name):
    """A pipe the test writes the answer into, open at both ends so that the launcher's shell
    opens it at once."""
    path = os.path.join(t.screen.artifacts, f"{name}.answers")
    if os.path.exists(path):
        os.remove(path)  # an earlier run's, the logs' folder being kept
    os.mkfifo(path)
    return path, os.open(path, os.O_RDWR)


# What the waiting launcher prints for the joiner to type, and the joiner's answer.
INVITATION = re.compile(r"que escriba: duplinca-red (--join \S+(?: --code [A-Z0-9]{4}-[A-Z0-9]{4})? --ice (ice1,w,\S+))\n")
ANSWER = re.compile(r"^(ice1,j,\S+)$", re.M)


def launchers_joined(t, lab, tag, create, join, env=None):
    """A launcher waits in home a; one in home b joins with the invitation line it prints, its
    TCP attempt reaching nothing; its answer is pasted on the first's standard input. Both
    launchers, the answers' pipe (open, the caller's to close), and when the answer was given."""
    import netplay as net
    import wholeprog as wp
    pipe, answers = answers_pipe(t, tag)
    a = launcher(t, lab, "ha", ["--create", *create], f"{tag}-waits", answers=pipe, env=env)
    invitation = wp.wait_for(f"the invitation's ICE line (said: {net.output(a)!r})",
                             lambda: INVITATION.search(net.output(a)), timeout=30)
    b = launcher(t, lab, "hb", [*invitation.group(1).split(), *join, "--zelpo"], f"{tag}-joins", env=env)
    answer = wp.wait_for(f"the joiner's answer (said: {net.output(b)!r})", lambda: ANSWER.search(net.output(b)),
                         timeout=40).group(1)
    net.wait_said(b, "Se busca camino a través de los routers (ICE).")
    given = time.monotonic()
    os.write(answers, f"Aquí la tienes: {answer}\n".encode())
    return a, b, answers, given
