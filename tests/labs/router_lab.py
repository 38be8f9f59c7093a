# SPDX-License-Identifier: GPL-3.0-or-later
"""A home router in network namespaces: a home host, the router, and an outside host that plays
the internet, joined by veth pairs: a private network at home, as behind a home router, and
addresses of a documentation range outside. The router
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

HOME, ROUTER_LAN, ROUTER_WAN, OUTSIDE = "10.77.9.2", "10.77.9.1", "203.0.113.1", "203.0.113.2"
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
allow 1024-65535 10.77.9.0/24 1024-65535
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

# A hostile UPnP device on the router's LAN side: it answers each SSDP search with a LOCATION,
# then sends the description one byte a second, never its end (bounded: 300 bytes at most to
# each of 40 connections, 2000 searches).
HOSTILE_DEVICE = r"""
import socket, struct, sys, threading, time
lan = sys.argv[1]
http = socket.socket()
http.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
http.bind((lan, 0))
http.listen(40)
port = http.getsockname()[1]
def trickle(conn):
    with conn:
        conn.settimeout(5)
        conn.recv(4096)
        print("description asked", flush=True)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n")
        for byte in b"<?xml version=" * 30:
            time.sleep(1.0)
            try:
                conn.sendall(bytes([byte]))
            except OSError:
                return
def serve():
    for _ in range(40):
        conn, _ = http.accept()
        threading.Thread(target=trickle, args=(conn,), daemon=True).start()
threading.Thread(target=serve, daemon=True).start()
ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ssdp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ssdp.bind(("", 1900))
ssdp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("239.255.255.250") + socket.inet_aton(lan))
print("ready", flush=True)
for _ in range(2000):
    data, sender = ssdp.recvfrom(2048)
    st = [l.split(b":", 1)[1].strip() for l in data.split(b"\r\n") if l.upper().startswith(b"ST:")]
    if not data.startswith(b"M-SEARCH") or not st:
        continue
    ssdp.sendto(b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st[0] + b"\r\nUSN: uuid:5e1f::" + st[0] +
                b"\r\nEXT:\r\nSERVER: Linux UPnP/1.1 slow/1\r\nLOCATION: http://%s:%d/rootDesc.xml\r\n\r\n" %
                (lan.encode(), port), sender)
    print("searched", flush=True)
"""

# Another computer of the home (TAKER, a second address of the home host) has the router
# forward an outside port to itself by UPnP: the router's description URL from an SSDP search,
# then one AddPortMapping from that address (miniupnpd's control URL, /ctl/IPConn).
TAKER = "10.77.9.3"
TAKE_PORT = r"""
import re, socket, sys, urllib.parse
taker, port = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((taker, 0))
s.settimeout(3)
s.sendto(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
         b"ST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n", ("239.255.255.250", 1900))
location = re.search(rb"(?im)^location:\s*(\S+)", s.recv(2048)).group(1).decode()
where = urllib.parse.urlsplit(location)
body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
        's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
        '<u:AddPortMapping xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1"><NewRemoteHost></NewRemoteHost>'
        f'<NewExternalPort>{port}</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>{port}'
        f'</NewInternalPort><NewInternalClient>{taker}</NewInternalClient><NewEnabled>1</NewEnabled>'
        '<NewPortMappingDescription>other</NewPortMappingDescription><NewLeaseDuration>600</NewLeaseDuration>'
        '</u:AddPortMapping></s:Body></s:Envelope>').encode()
c = socket.create_connection((where.hostname, where.port), timeout=3, source_address=(taker, 0))
c.sendall(b"POST /ctl/IPConn HTTP/1.1\r\nHOST: %s\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
          b"SOAPACTION: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
          b"CONTENT-LENGTH: %d\r\nCONNECTION: close\r\n\r\n" % (where.netloc.encode(), len(body)) + body)
print(c.recv(4096).split(b"\r\n")[0].decode())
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

    def restart(self, reboot=False, **answers):
        """miniupnpd started again; on a reboot, its rules gone too, as a router's are when it
        restarts (miniupnpd alone keeps them, and takes them back when it starts)."""
        if self.miniupnpd:
            wp.terminate(self.miniupnpd)
        if reboot:
            for chain in ("miniupnpd", "prerouting_miniupnpd", "postrouting_miniupnpd"):
                run("ip", "netns", "exec", self.router, "nft", "flush", "chain", "inet", "filter", chain)
        self.start(**answers)

    def mapped(self, port, inside=None, host=HOME):
        """Whether the router forwards this TCP port from outside (miniupnpd's own chain), to
        `host`'s port `inside` (the same port unless said)."""
        listed = run("ip", "netns", "exec", self.router, "nft", "list", "chain", "inet", "filter",
                     "prerouting_miniupnpd").stdout.decode()
        return re.search(rf"dport {port} dnat ip to {re.escape(host)}:{inside or port}\b", listed) is not None

    def hostile(self):
        """The hostile UPnP device on the router, answering searches from the home."""
        self._daemon("hostile", self.router, ["/usr/bin/python3", "-c", HOSTILE_DEVICE, ROUTER_LAN])
        wp.wait_for("the hostile device", lambda: "ready" in self._log("hostile"), timeout=10)

    def descriptions_asked(self):
        return self._log("hostile").count("description asked")

    def take(self, port):
        """Another computer of the home has the router forward `port` to itself, by UPnP."""
        run("ip", "-n", self.home, "addr", "add", TAKER + "/24", "dev", self.lan + "h")
        said = run("ip", "netns", "exec", self.home, "/usr/bin/python3", "-c", TAKE_PORT, TAKER, str(port))
        if not said.stdout.startswith(b"HTTP/1.1 200") or not self.mapped(port, host=TAKER):
            wp.fail(f"the other computer did not get port {port}: {said.stdout!r}")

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
    page shows its public address and port and the game's code, and, the lab's STUN server
    having answered, the way through ICE. The launcher, its dialog as it is drawn then, the
    port and the code."""
    a = net.launcher(t, "--stun", f"{OUTSIDE}:{STUN_PORT}", name="dialog-home", netns=lab.home,
                     env_extra=dict(TEST_INTERNET, **w.WITH_FACES))
    net.press(t, net.dialog_of(t, a, 10), "alt+c")
    net.wait_said(a, f"Esperando a otro jugador en el puerto TCP 5600 ({HOME}")
    port, code = way_in_shown(lab, a, 1)
    net.wait_said(a, "pégala en «Respuesta del otro jugador» y pulsa Intro.")
    return a, laid_out(t, a), port, code


def way_in_shown(lab, program, times):
    """The port and the code the waiting page shows once the router has mapped the port for
    the `times`th time, checked with the router."""
    way_in = re.compile(rf"Desde internet: {re.escape(ROUTER_WAN)}, puerto (\d+) \(abierto en el router por "
                        r"UPnP\)\.\n(?:Por IPv6: .*\n)*Código de la partida: ([A-Z0-9]{4}-[A-Z0-9]{4})\n")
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


def home_takes_every_pair(t, a, b):
    """Both boards open, started by the home's launcher `a`, one unlocked; the home takes every
    pair from `b`'s, outside. The two sides, their end boxes still to answer."""
    home, outside = net.Side(t, a, (20, 20)), net.Side(t, b, (480, 20))
    home.board.w.click_start()
    outside.wait("Empezado shown", lambda s: s.label3 == b"Empezado")
    outside.board.w.click_start()
    home.unlocked()
    outside.wait("the other board locked", lambda s: s.locked())
    home.take_every_pair()
    return home, outside
