#!/usr/bin/env python3
"""Simulated S20 power sockets for the network lab (Python 3 stdlib only).

Runs inside the lab's simulated-socket namespace and behaves like one or more S20 sockets on a
LAN: it answers scan ("qa") and discover ("qg") broadcasts, subscribe ("cl") and control ("dc")
requests sent to a socket's own address, and keeps each socket's relay state. It is deliberately
written from the datagram layouts alone and shares no code with the controller, so that a fault
in the controller's encoder shows up as a socket that does not answer.

Every datagram received and sent is written to the --record file at once, one line each:
    in|out <TAB> t <TAB> local_ip <TAB> peer_ip <TAB> peer_port <TAB> hex-bytes
t is time.monotonic() (CLOCK_MONOTONIC, the clock of std::chrono::steady_clock). For "in",
local_ip is the datagram's destination address as sent (255.255.255.255 for a broadcast); for
"out" it is the address the datagram leaves from and peer is its destination.

Sockets bound to a socket's own IP and port take the unicast requests (Linux prefers the
exact-address socket); one wildcard socket on the same port takes the broadcasts, which a socket
bound to one address never receives.
"""

import argparse
import heapq
import itertools
import os
import select
import signal
import socket
import struct
import sys
import time

MAGIC = b"hd"
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux value; Python 3.11 does not export it
PAD = b"\x20" * 6
MODEL = b"SOC002"

DEFAULT_SOCKET = "198.18.0.2,7A-76-19-0B-94-28,0"


class Stop(Exception):
    pass


def parse_mac(text):
    groups = text.replace(":", "-").split("-")
    if len(groups) != 6 or any(len(g) != 2 for g in groups):
        raise argparse.ArgumentTypeError("bad MAC address %r" % text)
    return bytes(int(g, 16) for g in groups)


def mac_text(mac):
    return "-".join("%02X" % b for b in mac)


class SimulatedSocket:
    def __init__(self, text):
        try:
            ip, mac, state = text.split(",")
            socket.inet_aton(ip)
            self.ip = ip
            self.mac = parse_mac(mac)
            self.state = int(state, 0)
            if not 0 <= self.state <= 255:
                raise ValueError
        except (ValueError, OSError):
            raise argparse.ArgumentTypeError("--socket wants IP,MAC,STATE, got %r" % text)


def framed(letters, body):
    """Magic, big-endian total length, the two letters, then body."""
    return MAGIC + struct.pack(">H", 6 + len(body)) + letters + body


# The replies, as an S20 lays them out. The controller reads only the letters (bytes 4, 5),
# the MAC address of a scan reply (bytes 7 to 12) and the state (the last byte), so the rest is
# filled the way a real socket fills it: MAC, padding, reversed MAC, padding, model, state.

def scan_reply(s):
    # 42 bytes: hd len "qa" 00 MAC(7..12) pad MAC-reversed pad "SOC002" 00000000 state
    return framed(b"qa", b"\x00" + s.mac + PAD + s.mac[::-1] + PAD + MODEL + bytes(4)
                  + bytes([s.state]))


def discover_reply(s):
    # 42 bytes, the same layout as the scan reply with the letters "qg".
    return framed(b"qg", b"\x00" + s.mac + PAD + s.mac[::-1] + PAD + MODEL + bytes(4)
                  + bytes([s.state]))


def subscribe_reply(s):
    # 24 bytes: hd len "cl" MAC(6..11) pad 0000000000 state.
    return framed(b"cl", s.mac + PAD + bytes(5) + bytes([s.state]))


def control_reply(s):
    # 23 bytes: hd len "dc" MAC(6..11) pad 00000000 state(22): the new state last.
    return framed(b"dc", s.mac + PAD + bytes(4) + bytes([s.state]))


def state_report(s):
    # 23 bytes: hd len "sf" MAC(6..11) pad 00000000 state(22).
    return framed(b"sf", s.mac + PAD + bytes(4) + bytes([s.state]))


class Recorder:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1) if path else None

    def write(self, direction, local_ip, peer_ip, peer_port, data):
        if self.f:
            self.f.write("%s\t%.6f\t%s\t%s\t%d\t%s\n" % (direction, time.monotonic(), local_ip,
                                                        peer_ip, peer_port, data.hex()))
            self.f.flush()


def udp_socket(ip, port, broadcast=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # The wildcard socket and the per-address sockets share the port.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if broadcast:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind((ip, port))
    return s


class Simulator:
    def __init__(self, opts):
        self.opts = opts
        self.sockets = opts.socket or [SimulatedSocket(DEFAULT_SOCKET)]
        self.recorder = Recorder(opts.record)
        self.reply_port = opts.port if opts.reply_port is None else opts.reply_port
        self.source_port = opts.port if opts.from_port is None else opts.from_port
        self.controls_to_drop = opts.drop_controls
        self.queue = []  # (due, seq, ip, data, dest) sends waiting for their time
        self.seq = itertools.count()
        self.rx = {}  # fileno -> (socket, bound ip)
        self.tx = {}  # ip -> socket the replies of that address leave from

        wildcard = udp_socket("0.0.0.0", opts.port, broadcast=True)
        self.rx[wildcard.fileno()] = (wildcard, "0.0.0.0")
        for ip in sorted({s.ip for s in self.sockets}):
            own = udp_socket(ip, opts.port)
            self.rx[own.fileno()] = (own, ip)
            if self.source_port == opts.port:
                self.tx[ip] = own
            else:
                other = udp_socket(ip, self.source_port)
                self.rx[other.fileno()] = (other, ip)  # drained and recorded, never answered
                self.tx[ip] = other

    def run(self, ready_path):
        if ready_path:
            tmp = ready_path + ".tmp"
            with open(tmp, "w") as f:
                f.write("%d\n" % os.getpid())
            os.rename(tmp, ready_path)
        while True:
            timeout = None
            if self.queue:
                timeout = max(0.0, self.queue[0][0] - time.monotonic())
            readable, _, _ = select.select(list(self.rx), [], [], timeout)
            for fd in readable:
                self.receive(*self.rx[fd])
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, ip, data, dest = heapq.heappop(self.queue)
                self.send_now(ip, data, dest)

    def receive(self, sock, bound_ip):
        data, anc, _flags, peer = sock.recvmsg(65535, socket.CMSG_SPACE(12))
        dest_ip = bound_ip
        for level, kind, payload in anc:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(payload) >= 12:
                dest_ip = socket.inet_ntoa(payload[8:12])  # ipi_addr: the header's destination
        self.recorder.write("in", dest_ip, peer[0], peer[1], data)
        if bound_ip != "0.0.0.0" and sock.getsockname()[1] != self.opts.port:
            return  # the extra source-port socket takes no requests
        self.handle(data, peer, dest_ip)

    def handle(self, data, peer, dest_ip):
        # A request must carry the magic and its own length; anything else is not for us.
        if len(data) < 6 or data[0:2] != MAGIC or struct.unpack(">H", data[2:4])[0] != len(data):
            return
        letters = data[4:6]
        o = self.opts
        if letters == b"qa" and len(data) == 6:
            if not o.no_scan:
                for s in self.sockets:
                    self.reply(s, peer, [scan_reply(s)])
        elif letters == b"qg" and len(data) == 18:
            if not o.no_discovery:
                for s in self.matching(data):
                    self.reply(s, peer, [discover_reply(s)] * o.duplicate_discovery)
        elif letters == b"cl" and len(data) == 30:
            for s in self.addressed(data, dest_ip):
                if data[18:24] == s.mac[::-1]:
                    due = self.reply(s, peer, [subscribe_reply(s)])
                    if o.control_reply_after_subscribe_ms is not None:
                        # A confirmation that no control request asked for, as a reply of the
                        # socket's own address and port.
                        self.schedule(due + o.control_reply_after_subscribe_ms / 1000.0, s.ip,
                                      control_reply(s), self.destination(peer))
        elif letters == b"dc" and len(data) == 23:
            if o.no_control:
                return
            for s in self.addressed(data, dest_ip):
                if self.controls_to_drop > 0:
                    self.controls_to_drop -= 1
                    continue
                s.state = data[22]
                replies = [control_reply(s)]
                if o.send_state:
                    replies.append(state_report(s))
                self.reply(s, peer, replies, o.control_delay_ms)

    def matching(self, data):
        return [s for s in self.sockets if data[6:12] == s.mac]

    def addressed(self, data, dest_ip):
        return [s for s in self.matching(data) if s.ip == dest_ip]

    def destination(self, peer):
        return (peer[0], self.reply_port if self.reply_port != 0 else peer[1])

    def reply(self, s, peer, datagrams, delay_ms=None):
        """Sends the replies (each after the junk) delay_ms (None: --delay-ms) from now; returns
        when."""
        dest = self.destination(peer)
        delay_ms = self.opts.delay_ms if delay_ms is None else delay_ms
        due = time.monotonic() + delay_ms / 1000.0
        for genuine in datagrams:
            for junk in self.opts.junk:
                self.schedule(due, s.ip, junk, dest)
            self.schedule(due, s.ip, genuine, dest)
        return due

    def schedule(self, due, ip, data, dest):
        if due <= time.monotonic() and not self.queue:
            self.send_now(ip, data, dest)
        else:
            heapq.heappush(self.queue, (due, next(self.seq), ip, data, dest))

    def send_now(self, ip, data, dest):
        sock = self.tx[ip]
        try:
            sock.sendto(data, dest)
        except OSError as e:
            print("simsocket: send to %s:%d failed: %s" % (dest[0], dest[1], e), file=sys.stderr)
            return
        self.recorder.write("out", ip, dest[0], dest[1], data)


def hex_bytes(text):
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise argparse.ArgumentTypeError("--junk wants hexadecimal bytes, got %r" % text)


def options(argv):
    p = argparse.ArgumentParser(description="Simulated S20 power sockets for the network lab.")
    p.add_argument("--record", help="append every datagram in and out to this file")
    p.add_argument("--ready", help="create this file once every socket is bound")
    p.add_argument("--port", type=int, default=10000, help="the sockets' UDP port (10000)")
    p.add_argument("--socket", action="append", type=SimulatedSocket, metavar="IP,MAC,STATE",
                   help="a simulated socket (repeatable; default %s)" % DEFAULT_SOCKET)
    p.add_argument("--no-control", action="store_true", help="never answer control requests")
    p.add_argument("--no-discovery", action="store_true", help="never answer discover requests")
    p.add_argument("--no-scan", action="store_true", help="never answer scan requests")
    p.add_argument("--from-port", type=int, help="send replies from this source port")
    p.add_argument("--reply-port", type=int,
                   help="send replies to this port (0: the requester's source port)")
    p.add_argument("--duplicate-discovery", type=int, default=1, metavar="K",
                   help="send each discover reply K times")
    p.add_argument("--delay-ms", type=float, default=0.0, help="delay every reply")
    p.add_argument("--control-delay-ms", type=float, metavar="D",
                   help="delay the replies to control requests by D ms instead")
    p.add_argument("--control-reply-after-subscribe-ms", type=float, metavar="D",
                   help="send one unrequested control reply D ms after each subscribe reply")
    p.add_argument("--junk", action="append", type=hex_bytes, default=[], metavar="HEX",
                   help="raw datagram sent before each reply (repeatable; '' is empty)")
    p.add_argument("--drop-controls", type=int, default=0, metavar="N",
                   help="ignore the first N control requests addressed to a socket")
    p.add_argument("--send-state", action="store_true",
                   help="follow each control reply by an \"sf\" state report")
    return p.parse_args(argv)


def main(argv):
    opts = options(argv)

    def stop(_signum, _frame):
        raise Stop()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        Simulator(opts).run(opts.ready)
    except Stop:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
