#!/usr/bin/env python3
"""Checks that the simulated socket answers as an S20 does, seen from the controller namespace.

Runs inside a lab (lab.py run -- python3 test_lab.py). The requests are written out byte by
byte here, not built by any encoder, so these tests stand on their own.
"""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lab  # noqa: E402

PORT = 10000
MAC = bytes.fromhex("7A76190B9428")
OTHER_MAC = bytes.fromhex("001122334455")

SCAN = bytes.fromhex("686400067161")
DISCOVER = bytes.fromhex("686400127167" "7A76190B9428" "202020202020")
DISCOVER_OTHER = bytes.fromhex("686400127167" "001122334455" "202020202020")
SUBSCRIBE = bytes.fromhex("6864001E636C" "7A76190B9428" "202020202020"
                          "28940B19767A" "202020202020")
CONTROL_ON = bytes.fromhex("686400176463" "7A76190B9428" "202020202020" "0000000001")
CONTROL_OFF = bytes.fromhex("686400176463" "7A76190B9428" "202020202020" "0000000000")

THE_LAB = lab.Lab.from_env()


class Controller:
    """What the controller does on the wire: sends from a port of the system's choice and
    listens on the sockets' port."""

    def __init__(self, port=PORT):
        self.rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.rx.bind(("0.0.0.0", port))
        self.tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)

    def close(self):
        self.rx.close()
        self.tx.close()

    def broadcast(self, data, port=PORT):
        self.tx.sendto(data, ("255.255.255.255", port))

    def send(self, data, ip, port=PORT):
        self.tx.sendto(data, (ip, port))

    def replies(self, wait=1.0, want=None):
        """Datagrams that reach the listening port, except our own broadcasts looping back."""
        own_port = self.tx.getsockname()[1]
        got = []
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and (want is None or len(got) < want):
            self.rx.settimeout(max(0.001, deadline - time.monotonic()))
            try:
                data, peer = self.rx.recvfrom(65535)
            except socket.timeout:
                break
            if peer[1] == own_port:
                continue
            got.append((data, peer))
        return got


@unittest.skipIf(THE_LAB is None, "not inside the network lab")
class SimSocketTest(unittest.TestCase):
    def setUp(self):
        self.ctl = Controller()
        self.addCleanup(self.ctl.close)

    def sim(self, *args):
        sim = THE_LAB.start_sim(list(args))
        self.addCleanup(sim.stop)
        return sim

    def test_scan_reply_comes_from_the_socket_port_with_mac_and_state(self):
        sim = self.sim("--socket", "198.18.0.2,7A-76-19-0B-94-28,1")
        self.ctl.broadcast(SCAN)
        (data, peer), = self.ctl.replies(want=1)
        self.assertEqual(peer, ("198.18.0.2", PORT))
        self.assertEqual(data[0:6], bytes.fromhex("6864") + len(data).to_bytes(2, "big") + b"qa")
        self.assertGreater(len(data), 13)
        self.assertEqual(data[7:13], MAC)
        self.assertEqual(data[-1], 1)
        ins = [r for r in sim.records() if r["dir"] == "in"]
        self.assertEqual(ins[0]["local_ip"], "255.255.255.255")
        self.assertEqual(ins[0]["peer_ip"], "198.18.0.1")
        self.assertEqual(ins[0]["data"], SCAN)

    def test_every_socket_answers_a_scan_from_its_own_address(self):
        self.sim("--socket", "198.18.0.2,7A-76-19-0B-94-28,0",
                 "--socket", "198.18.0.3,00-11-22-33-44-55,1")
        self.ctl.broadcast(SCAN)
        got = {peer: (data[7:13], data[-1]) for data, peer in self.ctl.replies(want=2)}
        self.assertEqual(got, {("198.18.0.2", PORT): (MAC, 0), ("198.18.0.3", PORT): (OTHER_MAC, 1)})

    def test_discover_is_answered_only_by_the_socket_with_that_mac(self):
        self.sim("--socket", "198.18.0.2,7A-76-19-0B-94-28,0",
                 "--socket", "198.18.0.3,00-11-22-33-44-55,1")
        for request, ip in ((DISCOVER, "198.18.0.2"), (DISCOVER_OTHER, "198.18.0.3")):
            self.ctl.broadcast(request)
            got = self.ctl.replies(wait=0.5)
            self.assertEqual([(d[4:6], p) for d, p in got], [(b"qg", (ip, PORT))])
        self.ctl.broadcast(DISCOVER.replace(MAC, bytes.fromhex("7A76190B9429")))
        self.assertEqual(self.ctl.replies(wait=0.5), [])

    def test_subscribe_only_at_the_socket_address(self):
        self.sim("--socket", "198.18.0.2,7A-76-19-0B-94-28,0")
        self.ctl.send(SUBSCRIBE, "198.18.0.3")  # an address of the lab, but not this socket's
        self.assertEqual(self.ctl.replies(wait=0.5), [])
        self.ctl.send(SUBSCRIBE, "198.18.0.2")
        (data, peer), = self.ctl.replies(want=1)
        self.assertEqual((data[4:6], peer), (b"cl", ("198.18.0.2", PORT)))

    def test_control_switches_and_the_reply_ends_with_the_new_state(self):
        self.sim("--socket", "198.18.0.2,7A-76-19-0B-94-28,0")
        for request, state in ((CONTROL_ON, 1), (CONTROL_OFF, 0), (CONTROL_ON, 1)):
            self.ctl.send(request, "198.18.0.2")
            (data, peer), = self.ctl.replies(want=1)
            self.assertEqual((data[4:6], data[-1], peer), (b"dc", state, ("198.18.0.2", PORT)))
        self.ctl.broadcast(SCAN)
        (data, _), = self.ctl.replies(want=1)
        self.assertEqual(data[-1], 1, "the scan reply shows the switched state")

    def test_requests_with_a_wrong_length_word_or_magic_get_no_answer(self):
        self.sim()
        self.ctl.broadcast(bytes.fromhex("686400077161"))
        self.ctl.broadcast(bytes.fromhex("686500067161"))
        self.ctl.broadcast(b"")
        self.assertEqual(self.ctl.replies(wait=0.5), [])

    def test_no_control_answers_discovery_but_never_control(self):
        sim = self.sim("--no-control")
        self.ctl.broadcast(DISCOVER)
        self.assertEqual([d[4:6] for d, _ in self.ctl.replies(want=1)], [b"qg"])
        self.ctl.send(CONTROL_ON, "198.18.0.2")
        self.assertEqual(self.ctl.replies(wait=0.5), [])
        self.assertIn(CONTROL_ON, [r["data"] for r in sim.records() if r["dir"] == "in"])

    def test_from_port_sends_replies_from_another_source_port(self):
        self.sim("--from-port", "10001")
        self.ctl.broadcast(SCAN)
        (_, peer), = self.ctl.replies(want=1)
        self.assertEqual(peer, ("198.18.0.2", 10001))

    def test_junk_precedes_each_of_the_duplicated_discover_replies(self):
        self.sim("--duplicate-discovery", "2", "--junk", "", "--junk", "6864000571")
        self.ctl.broadcast(DISCOVER)
        got = [d for d, _ in self.ctl.replies(want=6)]
        self.assertEqual([len(d) for d in got[0:2]], [0, 5])
        self.assertEqual(got[2][4:6], b"qg")
        self.assertEqual(got[3:5], got[0:2])
        self.assertEqual(got[5], got[2])

    def test_delay_holds_the_reply_back(self):
        self.sim("--delay-ms", "400")
        sent = time.monotonic()
        self.ctl.broadcast(SCAN)
        self.assertEqual(len(self.ctl.replies(wait=5, want=1)), 1)
        self.assertGreaterEqual(time.monotonic() - sent, 0.38)

    def test_control_delay_holds_back_only_the_control_replies(self):
        self.sim("--control-delay-ms", "400")
        for request, letters, held in ((DISCOVER, b"qg", False), (CONTROL_ON, b"dc", True)):
            sent = time.monotonic()
            if letters == b"qg":
                self.ctl.broadcast(request)
            else:
                self.ctl.send(request, "198.18.0.2")
            (data, _), = self.ctl.replies(wait=5, want=1)
            waited = time.monotonic() - sent
            self.assertEqual(data[4:6], letters)
            if held:
                self.assertGreaterEqual(waited, 0.38)
            else:
                self.assertLess(waited, 0.3)

    def test_control_reply_after_subscribe_comes_once_unasked(self):
        sim = self.sim("--no-control", "--control-reply-after-subscribe-ms", "300")
        self.ctl.send(SUBSCRIBE, "198.18.0.2")
        got = self.ctl.replies(wait=1.5)
        self.assertEqual([(d[4:6], p) for d, p in got],
                         [(b"cl", ("198.18.0.2", PORT)), (b"dc", ("198.18.0.2", PORT))])
        dc = got[1][0]
        self.assertEqual((len(dc), dc[0:4], dc[6:12], dc[-1]),
                         (23, bytes.fromhex("68640017"), MAC, 0))
        outs = [r for r in sim.records() if r["dir"] == "out"]
        self.assertEqual([r["data"][4:6] for r in outs], [b"cl", b"dc"])
        self.assertGreaterEqual(outs[1]["t"] - outs[0]["t"], 0.29)

    def test_records_hold_every_datagram_in_and_out(self):
        sim = self.sim()
        before = time.monotonic()
        self.ctl.broadcast(DISCOVER)
        self.ctl.replies(want=1)
        recs = sim.wait_for(lambda r: len(r) >= 2, timeout=5)
        self.assertEqual([(r["dir"], r["data"][4:6]) for r in recs], [("in", b"qg"), ("out", b"qg")])
        out = recs[1]
        self.assertEqual((out["local_ip"], out["peer_ip"], out["peer_port"]),
                         ("198.18.0.2", "198.18.0.1", PORT))
        self.assertTrue(before <= recs[0]["t"] <= out["t"] <= time.monotonic(),
                        "records use this machine's monotonic clock")


if __name__ == "__main__":
    unittest.main()
