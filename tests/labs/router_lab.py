# SPDX-License-Identifier: GPL-3.0-or-later
"""A home router in network namespaces: a home host, the router, and an outside host that plays
the internet, joined by veth pairs, addresses from the documentation ranges only. The router
forwards IPv4 and masquerades the home's connections; it forwards nothing from outside but
what Debian's miniupnpd (nftables) maps when the home asks, by UPnP IGD or NAT-PMP. A small
STUN server on the outside host tells miniupnpd its outside address, which it would otherwise
refuse as reserved. miniupnpd runs in a private mount namespace with /dev/null over
/dev/console (without /dev/log it writes to the console), checked before it starts; every
daemon's output goes to files, and the namespaces go with the lab, also when a test fails.
The network launcher's dialog waiting at home behind it is the router test's scene and the
README's picture (scripts/screenshot.sh)."""

import os
import re
import shutil
import subprocess
import time

import netplay as net
import watching as w
import wholeprog as wp

HOME, ROUTER_LAN, ROUTER_WAN, OUTSIDE = "192.0.2.2", "192.0.2.1", "203.0.113.1", "203.0.113.2"
STUN_PORT = 3478
LEASE = 30  # seconds: the shortest the launcher takes
TEST_INTERNET = {"DUPLINCA_RED_TEST_INTERNET": "1", "DUPLINCA_RED_LEASE_SECONDS": str(LEASE)}

TABLE = """table inet filter {{
  chain forward {{
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "{lan}" oifname "{wan}" accept
    iifname "{wan}" oifname "{lan}" jump miniupnpd
  }}
  chain miniupnpd {{
  }}
  chain prerouting {{
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }}
  chain postrouting {{
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "{wan}" masquerade
  }}
  chain prerouting_miniupnpd {{
  }}
  chain postrouting_miniupnpd {{
  }}
}}
"""

CONFIG = """ext_ifname={wan}
listening_ip={lan}
http_port=0
enable_upnp={upnp}
enable_natpmp={natpmp}
secure_mode=yes
system_uptime=no
ext_perform_stun=yes
ext_stun_host={stun}
ext_stun_port={stun_port}
uuid=3f2c6a52-1d0e-4b8e-9a57-6e4b1c0d2e18
allow 1024-65535 192.0.2.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
"""

# Answers each STUN binding request with the address and port it came from (MAPPED-ADDRESS,
# which miniupnpd reads), from the address it was sent to; bounded in requests.
STUN_SERVER = r"""
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
print("ready", flush=True)
for _ in range(2000):
    data, (host, port) = s.recvfrom(2048)
    if len(data) < 20 or data[:2] != b"\x00\x01":
        continue
    attribute = struct.pack("!HHBBH", 0x0001, 8, 0, 1, port) + socket.inet_aton(host)
    s.sendto(struct.pack("!HH", 0x0101, len(attribute)) + data[4:20] + attribute, (host, port))
    print("answered", host, port, flush=True)
"""

# miniupnpd's console is /dev/null before it starts, or it does not start.
QUIET_CONSOLE = ('mount --bind /dev/null /dev/console && [ "$(stat -L -c %t:%T /dev/console)" = 1:3 ] '
                 '&& exec "$@"')


def run(*argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, timeout=10, **kwargs)


class RouterLab:
    """names: home, router, outside. The router answers UPnP and NAT-PMP as start() says."""

    def __init__(self, t, tag):
        for tool in ("nft", "miniupnpd", "unshare"):
            if not shutil.which(tool):
                wp.fail(f"{tool} is missing: run scripts/setup.sh")
        self.logs = t.screen.artifacts
        pid = os.getpid()
        self.home, self.router, self.outside = (f"duplinca-{tag}-{pid}-{n}" for n in ("home", "router", "out"))
        self.lan, self.wan = f"dpl{tag}{pid}l", f"dpl{tag}{pid}w"  # the router's ends
        self.made, self.daemons, self.runs = [], [], 0
        t.started.append(self)
        try:
            self._make()
            self._daemon("stun", self.outside, ["/usr/bin/python3", "-c", STUN_SERVER, OUTSIDE, str(STUN_PORT)])
            wp.wait_for("the STUN server", lambda: "ready" in self._log("stun"), timeout=10)
        except BaseException:
            self.stop()
            raise

    def _make(self):
        for n in (self.home, self.router, self.outside):
            run("ip", "netns", "add", n)
            self.made.append(n)
        home_end, outside_end = self.lan + "h", self.wan + "o"
        run("ip", "link", "add", home_end, "netns", self.home, "type", "veth", "peer", "name", self.lan,
            "netns", self.router)
        run("ip", "link", "add", outside_end, "netns", self.outside, "type", "veth", "peer", "name", self.wan,
            "netns", self.router)
        for ns, link, address in ((self.home, home_end, HOME), (self.router, self.lan, ROUTER_LAN),
                                  (self.router, self.wan, ROUTER_WAN), (self.outside, outside_end, OUTSIDE)):
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", link)
            run("ip", "-n", ns, "link", "set", link, "up")
        run("ip", "-n", self.home, "route", "add", "default", "via", ROUTER_LAN)  # the home's only way out
        run("ip", "netns", "exec", self.router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        run("ip", "netns", "exec", self.router, "nft", "-f", "-",
            input=TABLE.format(lan=self.lan, wan=self.wan).encode())

    def _log(self, name):
        with open(os.path.join(self.logs, f"{name}.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def _daemon(self, name, ns, argv, wrap=()):
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        proc = subprocess.Popen(["ip", "netns", "exec", ns, *wrap, *argv], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        self.daemons.append((proc, log))
        return proc

    def start(self, upnp=True, natpmp=True):
        """miniupnpd on the router, answering as told; ready once it has its outside address
        and listens. With neither, no miniupnpd (it refuses to run so)."""
        self.miniupnpd = None
        if not (upnp or natpmp):
            return
        self.runs += 1
        name = f"miniupnpd{self.runs}"
        config = os.path.join(self.logs, f"{name}.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(wan=self.wan, lan=self.lan, upnp="yes" if upnp else "no",
                                  natpmp="yes" if natpmp else "no", stun=OUTSIDE, stun_port=STUN_PORT))
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", QUIET_CONSOLE, "sh"]
        argv = ["/usr/sbin/miniupnpd", "-d", "-f", config, "-P", os.path.join(self.logs, f"{name}.pid")]
        answered = self._stun_answers()
        self.miniupnpd = self._daemon(name, self.router, argv, wrap)

        def listening():
            if self.miniupnpd.poll() is not None:
                wp.fail(f"miniupnpd ended at its start: {self._log(name)}")
            said = self._log(name)
            return (self._stun_answers() > answered and (not upnp or "HTTP listening on port" in said)
                    and (not natpmp or "Listening for NAT-PMP/PCP traffic" in said))
        wp.wait_for("miniupnpd's outside address and its sockets", listening, timeout=15)

    def _stun_answers(self):
        return self._log("stun").count("answered")

    def restart(self, **answers):
        if self.miniupnpd:
            wp.terminate(self.miniupnpd)
        self.start(**answers)

    def mapped(self, port):
        """Whether the router forwards this TCP port from outside (miniupnpd's own chain)."""
        listed = run("ip", "netns", "exec", self.router, "nft", "list", "chain", "inet", "filter",
                     "prerouting_miniupnpd").stdout.decode()
        return re.search(rf"dport {port} dnat ip to {re.escape(HOME)}:{port}\b", listed) is not None

    def stop(self):
        while self.daemons:
            proc, log = self.daemons.pop()
            wp.terminate(proc)
            log.close()
        while self.made:
            subprocess.run(["ip", "netns", "del", self.made.pop()], capture_output=True, timeout=10)


# ---------------------------------------------------------------- the dialog behind the router

def waiting_in_the_dialog(t, lab):
    """The dialog at home, Crear partida pressed: once the router maps the port, the waiting
    page shows its public address and port and the game's code. The launcher, its dialog as
    it is drawn then, the port and the code."""
    a = net.launcher(t, name="dialog-home", netns=lab.home, env_extra=dict(TEST_INTERNET, **w.WITH_FACES))
    net.press(t, net.dialog_of(t, a, 10), "alt+c")
    net.wait_said(a, f"Esperando a otro jugador en el puerto TCP 5600 ({HOME}")
    port, code = way_in_shown(lab, a, 1)
    return a, laid_out(t, a), port, code


def way_in_shown(lab, program, times):
    """The port and the code the waiting page shows once the router has mapped the port for
    the `times`th time, checked with the router."""
    way_in = re.compile(rf"Desde internet: {re.escape(ROUTER_WAN)}, puerto (\d+) \(abierto en el router por "
                        r"UPnP\)\.\n(?:Por IPv6: .*\n)*Código de la partida: (\d{6})\n")
    shown = wp.wait_for(f"the way in on the waiting page (said: {net.output(program)!r})",
                        lambda: (lambda found: found if len(found) == times else None)(
                            way_in.findall(net.output(program))), timeout=10)
    port, code = int(shown[-1][0]), shown[-1][1]
    wp.check(lab.mapped(port), f"the page shows port {port}, which the router does not forward")
    return port, code


def laid_out(t, program):
    """The dialog once it has grown to hold what its page shows: the same place and size twice."""
    def settled():
        first = t.screen.window(net.DIALOG, program.pid)
        time.sleep(0.3)  # still for that long
        second = t.screen.window(net.DIALOG, program.pid)
        same = (first.x, first.y, first.width, first.height) == (second.x, second.y, second.width, second.height)
        return second if same else None
    return wp.wait_for("the dialog laid out", settled, timeout=10)


def picture(t, dialog, path):
    """The dialog as drawn, for the artifacts and the README (scripts/screenshot.sh)."""
    t.screen.screenshot(path, dialog.x, dialog.y, dialog.width, dialog.height)
