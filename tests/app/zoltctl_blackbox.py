#!/usr/bin/env python3
"""Black-box checks of the real ZoltCtl executable, run inside the network lab.

    zoltctl_blackbox.py --exe PATH [--emulator "qemu-arm -L ..."] --website URL
                        --pointer-digits N GROUP...

Groups: cli (help, refused options, idling), oneshot (scan and switch against simulated
sockets), listen (the HTTP control server), confirm (which control replies count). Every group
runs the executable in the lab's controller namespace (lab.py run puts us there) and the
simulated sockets in the other one, so nothing is ever broadcast on the machine's network. Python 3 standard library only.
"""

import argparse
import base64
import contextlib
import http.client
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lab"))
from lab import Lab  # noqa: E402

MAC = "7A-76-19-0B-94-28"
SIM_IP = "198.18.0.2"
VERSION = "1.0.0.0"

ARGS = None
LAB = None
FAILURES = []


def check(condition, what, detail=""):
    if condition:
        return
    FAILURES.append(what)
    print("FAIL: %s%s" % (what, ("\n  " + str(detail).replace("\n", "\n  ")) if detail else ""),
          flush=True)


def expected_help(display_name, file_name):
    t = "\t"
    lines = [
        "",
        "%s v%s" % (display_name, VERSION),
        t * 7 + ARGS.website,
        "",
        "Supported models:",
        "\tS20",
        "",
        "",
        "Usage:",
        "\t%s [Options]" % file_name,
        "",
        "Options:",
        "\t-s\t\t\tScans the WiFi socket",
        "\t-o MacAddress\t\tTurns the WiFi socket On",
        "\t-f MacAddress\t\tTurns the WiFi socket Off",
        "\t-p Port\t\t\tSpecifies the port to connect to on the WiFi",
        "\t\t\t\t  socket (default: 10000)",
        "\t-t Sec\t\t\tSpecifies the number of seconds to wait",
        "\t\t\t\t  for response (default: 15)",
        "\t-l Port\t\t\tListens for an incoming connection",
        "\t\t\t\t  \"-l 8080\" will open port 8080 for HTTP",
        "\t-a username:password\tUse HTTP basic authentication",
        "\t-q\t\t\tQuiet mode. Suppress all warning and messages",
        "\t-h\t\t\tPrints this help summary page",
        "",
        "Example:",
        "\t%s -s" % file_name,
        "\t%s -o 7A-76-19-0B-94-28" % file_name,
        "\t%s -f 7A:76:19:0B:94:28 -t 30" % file_name,
        "\t%s -l 8080" % file_name,
        "\t%s -l 8080 -t 30 -a admin:tulip" % file_name,
    ]
    return ("\n".join(lines) + "\n").encode()


class Run:
    """One run of the program; stdout lines are collected with the time they arrived."""

    def __init__(self, args, exe=None):
        argv = shlex.split(ARGS.emulator) + [exe or ARGS.exe] + list(args)
        self.args = args
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.lines = []  # (monotonic time, bytes line with its LF)
        self._lock = threading.Lock()
        self.errors = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self._error_reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.lines.append((time.monotonic(), line))

    def _read_errors(self):
        # The program writes nothing on stderr; a sanitizer's report lands here.
        self.errors = self.proc.stderr.read()

    def _joined(self):
        self._reader.join(5)
        self._error_reader.join(5)
        check(self.errors == b"", "%s writes nothing on stderr" % (self.args,),
              self.errors.decode(errors="replace")[:4000])

    def wait(self, timeout=30):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            check(False, "%s ended by itself within %d s" % (self.args, timeout))
        self._joined()
        self.ended = time.monotonic()
        return self

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._joined()

    @property
    def output(self):
        with self._lock:
            return b"".join(line for _, line in self.lines)

    def time_of(self, text):
        with self._lock:
            for t, line in self.lines:
                if line.rstrip(b"\n") == text.encode():
                    return t
        return None

    def wait_for(self, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while not condition() and time.monotonic() < deadline and self.proc.poll() is None:
            time.sleep(0.02)
        return condition()

    def wait_for_line(self, text, timeout=20):
        return self.wait_for(lambda: self.time_of(text) is not None, timeout)


@contextlib.contextmanager
def listening(port, *args):
    """ZoltCtl in listen mode on port, once it has printed its address line; killed at the end."""
    run = Run(["-l", str(port)] + list(args))
    try:
        check(run.wait_for_line("http://%s:%d/" % (ARGS.loopback_host, port)),
              "listening on %d" % port, run.output)
        yield run
    finally:
        run.kill()


def run_to_end(args, timeout=30, exe=None):
    return Run(args, exe).wait(timeout)


def progress_may_trail(expected):
    """The outputs that count as expected: the progress line ("Scanning...", "Discovering...")
    is written once the worker has started, so the first result line may come before it."""
    lines = expected.split(b"\n")
    accepted = {expected}
    if len(lines) > 2 and lines[0] in (b"Scanning...", b"Discovering..."):
        accepted.add(b"\n".join([lines[1], lines[0]] + lines[2:]))
    return accepted


def expect_output(args, expected, what, timeout=30):
    run = run_to_end(args, timeout)
    check(run.proc.returncode == 0, "%s: exit status 0" % what, run.proc.returncode)
    check(run.output in progress_may_trail(expected), "%s: output" % what,
          "args %s\nexpected %r\ngot      %r" % (args, expected, run.output))
    return run


def report_pattern(class_name):
    return re.compile(rb"^Exception at [0-9A-F]{%d}: %s:\n[^\n]*\.\n$" %
                      (ARGS.pointer_digits, class_name.encode()))


def controls(records):
    """Control requests that reached a simulated socket."""
    return [r for r in records if r["dir"] == "in" and r["data"][4:6] == b"dc"]


def discovery_replies(records):
    return [r for r in records if r["dir"] == "out" and r["data"][4:6] == b"qg"]


# --- cli: no socket is needed (and nothing below sends a datagram) ---

def group_cli():
    helptext = expected_help("ZoltCtl", "ZoltCtl")
    for args in ([], ["-h"], ["--help"], ["-h", "-s"], ["-s", "-h", "-o", "12"]):
        run = expect_output(args, helptext, "help text for %s" % args)
        # One step of the run loop, with its 500 ms pause, before the program ends.
        check(run.ended - run.started >= 0.45, "help for %s ends after one step" % args,
              run.ended - run.started)

    # A copy under another name: the display name drops the extension's first occurrence.
    tmp = tempfile.mkdtemp(prefix="zoltctl-name-")
    try:
        copy = os.path.join(tmp, "x.bin.b")
        shutil.copy2(ARGS.exe, copy)
        run = run_to_end(["-h"], exe=copy)
        check(run.output == expected_help("xin.b", "x.bin.b"), "help text of x.bin.b",
              run.output)
        link = os.path.join(tmp, "other.name")
        os.symlink(copy, link)  # a symbolic link is resolved to the file it names
        run = run_to_end(["-h"], exe=link)
        check(run.output == expected_help("xin.b", "x.bin.b"), "help text through a link",
              run.output)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    refused = [["-x"], ["-h", "-x"], ["-S"], ["--SCAN"], ["-"], ["--"], ["--help=1"],
               ["--scan=x"], ["-t30"], ["--timeout", "30"], ["-s", "-t"], ["-t", "-5"],
               ["-s", "-x"], ["-o", "-s"], ["-q", "--bogus"], ["-ts", "1"]]
    runs = [(args, Run(args)) for args in refused]
    for args, run in runs:
        run.wait()
        check(run.output == b"Invalid option\n", "Invalid option for %s" % args, run.output)
        check(run.proc.returncode == 0, "exit 0 after Invalid option for %s" % args)

    bad_macs = [["-o", "12"], ["-q", "-o", "12"], ["--on="], ["-f", MAC[:-1]],
                ["-q", "-f", MAC + "0"], ["--off=" + MAC + " "]]
    runs = [(args, Run(args)) for args in bad_macs]
    for args, run in runs:
        run.wait()
        check(run.output == b"Invalid MacAddress!\n", "Invalid MacAddress! for %s" % args,
              run.output)
        check(run.proc.returncode == 0, "exit 0 after Invalid MacAddress! for %s" % args)

    # Command lines that start nothing: the program idles, silently, until it is killed.
    idle = [["word"], [""], ["-qs"], ["-q"], ["-t", "30"], ["-a", "admin:tulip"],
            ["-p", "10001", "-q"], ["--listen="]]
    runs = [(args, Run(args)) for args in idle]
    time.sleep(1.5)
    for args, run in runs:
        alive = run.proc.poll() is None
        run.kill()
        check(alive, "%s idles until killed" % (args,))
        check(run.output == b"", "%s writes nothing" % (args,), run.output)


# --- oneshot: scan and switch against simulated sockets ---

def group_oneshot():
    with LAB.start_sim([]) as sim:
        expect_output(["-s"], b"Scanning...\nScanned WiFi Socket: %s, %s, off\n" %
                      (SIM_IP.encode(), MAC.encode()), "-s against one socket")
        expect_output(["-q", "-s"], b"Scanned WiFi Socket: %s, %s, off\n" %
                      (SIM_IP.encode(), MAC.encode()), "-q -s prints only the scan line")
        # -l 0 and a -l value that is no number are no listen mode.
        for args in (["-l", "0", "-s"], ["-l", "abc", "-q", "-s"], ["--scan", "-o", MAC]):
            run = run_to_end(args)
            scan_line = b"Scanned WiFi Socket: %s, %s, off" % (SIM_IP.encode(), MAC.encode())
            check(scan_line in run.output.split(b"\n"), "%s scans" % args, run.output)

    with LAB.start_sim(["--socket", "198.18.0.2,7A-76-19-0B-94-28,1",
                        "--socket", "198.18.0.3,11-22-33-44-55-66,0"]) as sim:
        run = run_to_end(["-s"])
        lines = sorted(run.output.decode().splitlines(), key=lambda line: line != "Scanning...")
        check(len(lines) == 2 and lines[0] == "Scanning..." and lines[1] in (
            "Scanned WiFi Socket: 198.18.0.2, 7A-76-19-0B-94-28, on",
            "Scanned WiFi Socket: 198.18.0.3, 11-22-33-44-55-66, off"),
            "two sockets give exactly one scan line", run.output)

    for args, state, word in ((["-o", MAC], 1, "On"), (["-f", MAC.replace("-", ":")], 0, "Off"),
                              (["--on=" + MAC, "-f", "11-22-33-44-55-66"], 1, "On")):
        with LAB.start_sim(["--socket", "%s,%s,%d" % (SIM_IP, MAC, 1 - state)]) as sim:
            expect_output(args, ("Discovering...\nFound WiFi Socket: %s\nTurned %s\n" %
                                 (SIM_IP, word)).encode(), "switch %s" % args)
            records = sim.records()
            sent = controls(records)
            replies = discovery_replies(records)
            check(sent and replies, "%s: discovery reply and control request seen" % args)
            if sent and replies:
                pause = sent[0]["t"] - replies[0]["t"]
                check(pause >= 0.98, "%s: control at least 1000 ms after discovery" % args, pause)
                check(len(sent[0]["data"]) > 22 and sent[0]["data"][22] == state,
                      "%s: control byte 22 is %d" % (args, state), sent[0]["data"].hex())
                check(sent[0]["peer_port"] != 0 and sent[0]["local_ip"] == SIM_IP,
                      "%s: control sent to the socket's address" % args, sent[0])

    with LAB.start_sim([]) as sim:
        expect_output(["-q", "-o", MAC], b"", "-q -o prints nothing")
        check(len(controls(sim.records())) >= 1, "-q -o still switches")

    # Another UDP port, given in hexadecimal (0x2717 = 10007).
    with LAB.start_sim(["--port", "10007"]) as sim:
        expect_output(["-p", "$2717", "-s"], b"Scanning...\nScanned WiFi Socket: %s, %s, off\n" %
                      (SIM_IP.encode(), MAC.encode()), "-p $2717 scans on port 10007")

    # Every discovery reply is reported, and each one is followed by a control request.
    with LAB.start_sim(["--duplicate-discovery", "2"]) as sim:
        expect_output(["-o", MAC], ("Discovering...\nFound WiFi Socket: %s\nFound WiFi Socket: %s\n"
                                    "Turned On\n" % (SIM_IP, SIM_IP)).encode(),
                      "a repeated discovery reply")

    # A socket that never confirms: the control request is sent again about twice a second.
    with LAB.start_sim(["--no-control"]) as sim:
        run = expect_output(["-o", MAC, "-t", "2"], ("Discovering...\nFound WiFi Socket: %s\n"
                                                     "no response!\n" % SIM_IP).encode(),
                            "unconfirmed switch")
        sent = controls(sim.records())
        check(3 <= len(sent) <= 9, "control re-sent until the time-out", len(sent))
        if len(sent) >= 3:
            gaps = [b["t"] - a["t"] for a, b in zip(sent[1:], sent[2:])]
            mean = sum(gaps) / max(len(gaps), 1)
            check(0.3 <= mean <= 0.9, "re-sends about 500 ms apart", gaps)
        # More than 2 whole seconds since the worker's start: at least 3 s.
        waited = run.time_of("no response!") - run.time_of("Discovering...")
        check(waited >= 2.9, "no response! only after more than 2 whole seconds", waited)

    # The time-out stops the worker during the discovery handler's pause: the control request
    # still goes out, but its answer comes too late.
    with LAB.start_sim(["--delay-ms", "500"]) as sim:
        expect_output(["-o", MAC, "-t", "0"], ("Discovering...\nFound WiFi Socket: %s\n"
                                               "no response!\n" % SIM_IP).encode(),
                      "stopped during the pause")
        check(len(controls(sim.records())) == 1, "the paused control request still goes out",
              len(controls(sim.records())))

    # No socket at all.
    run = expect_output(["-o", MAC, "-t", "0"], b"Discovering...\nnot found!\n", "-t 0 not found")
    waited = run.time_of("not found!") - run.time_of("Discovering...")
    check(0.95 <= waited <= 4.0, "-t 0 gives up after one whole second", waited)
    run = expect_output(["--timeout=-5", "-s"], b"Scanning...\nnot found!\n", "negative time-out")
    waited = run.time_of("not found!") - run.time_of("Scanning...")
    check(waited < 0.9, "a negative time-out gives up at once", waited)
    run = expect_output(["-q", "-s", "-t", "0"], b"not found!\n", "-q keeps not found!")

    # Failures while the worker is made: the exception report, exit status 0.
    run = run_to_end(["-o", "7G-76-19-0B-94-28"])
    check(report_pattern("EConvertError").match(run.output), "bad MAC group: EConvertError",
          run.output)
    check(run.proc.returncode == 0, "exit 0 after EConvertError")
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # no SO_REUSEADDR
    try:
        holder.bind(("0.0.0.0", 10000))
        run = run_to_end(["-s"])
        check(report_pattern("EIdCouldNotBindSocket").match(run.output),
              "UDP port held: EIdCouldNotBindSocket", run.output)
        check(run.proc.returncode == 0, "exit 0 after EIdCouldNotBindSocket")
    finally:
        holder.close()


# --- listen: the HTTP control server ---

def http_get(port, path, auth=None, timeout=30):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {}
    if auth:
        headers["Authorization"] = "Basic " + base64.b64encode(auth.encode()).decode()
    try:
        conn.request("GET", path, headers=headers)
        response = conn.getresponse()
        return response.status, response.read()
    finally:
        conn.close()


def group_listen():
    # Listen mode wins over -s; the start-up scan prints nothing.
    with LAB.start_sim([]) as sim:
        run = Run(["-l", "8080", "-s", "-t", "2"])
        try:
            check(run.wait_for_line("http://%s:8080/" % ARGS.loopback_host),
                  "listen mode prints its address", run.output)
            sim.wait_for(lambda recs: any(r["dir"] == "out" and r["data"][4:6] == b"qa"
                                          for r in recs), timeout=10)
            time.sleep(0.5)
            check(run.output == ("Listening...\nhttp://%s:8080/\n" % ARGS.loopback_host).encode(),
                  "-l 8080 -s: listen mode only, the start-up scan prints nothing", run.output)
            status, body = http_get(8080, "/mac")
            check(status == 200 and MAC.encode() in body, "the start-up scan fills in the MAC",
                  (status, body))
            # The start-up scan's answer is no one's: a switch of an absent socket finds nothing.
            status, body = http_get(8080, "/on/11-22-33-44-55-66")
            check((status, body) == (200, b'{"result": false}'),
                  "the start-up answer does not answer the next command", (status, body))

            status, body = http_get(8080, "/scan")
            check((status, body) == (200, ('{"result": true, "ip": "%s", "mac": "%s", '
                                           '"state": "off"}' % (SIM_IP, MAC)).encode()),
                  "/scan answers the socket", (status, body))
            status, body = http_get(8080, "/on/" + MAC)
            check((status, body) == (200, b'{"result": true}'), "/on answers true",
                  (status, body))
            status, body = http_get(8080, "/off/" + MAC)
            check((status, body) == (200, b'{"result": true}'), "/off answers true",
                  (status, body))
            sent = controls(sim.records())
            check([r["data"][22] for r in sent[-2:]] == [1, 0], "on, then off, reached the socket",
                  [r["data"].hex() for r in sent])
            expected = ("Listening...\nhttp://%s:8080/\nFound WiFi Socket: %s\nTurned On\n"
                        "Found WiFi Socket: %s\n" % (ARGS.loopback_host, SIM_IP, SIM_IP))
            check(run.output == expected.encode(), "only the first switch prints Turned",
                  run.output)
            check(run.proc.poll() is None, "listen mode keeps running")
        finally:
            run.kill()

    # A request whose wait ends while the discovery handler pauses: its "close" stops the worker,
    # and the control request still goes out when the pause ends. The start-up scan's reply comes
    # late too (500 ms), to the port that the switching worker now holds: it must not answer the
    # switch request.
    with LAB.start_sim(["--delay-ms", "500"]) as sim, listening(8084, "-t", "1"):
        status, body = http_get(8084, "/on/" + MAC)
        check((status, body) == (200, b'{"result": false}'), "no answer within 1 s",
              (status, body))
        recs = sim.wait_for(lambda r: controls(r), timeout=5)
        check([r["data"][22] for r in controls(recs)] == [1],
              "the control request of a stopped worker still goes out once",
              [r["data"].hex() for r in controls(recs)])

    # Credentials, quiet start, and no socket answering.
    run = Run(["-l", "8081", "-q", "-t", "1", "-a", "admin:tulip"])
    try:
        time.sleep(1.0)
        status, _ = http_get(8081, "/scan")
        check(status == 401, "/scan without credentials is refused", status)
        status, _ = http_get(8081, "/scan", auth="admin:wrong")
        check(status == 401, "/scan with a wrong password is refused", status)
        status, body = http_get(8081, "/scan", auth="admin:tulip")
        check((status, body) == (200, b'{"result": false}'), "/scan without a socket: false",
              (status, body))
        check(run.output == b"", "-q -l prints nothing", run.output)
    finally:
        run.kill()

    # The password is everything after the first colon, byte for byte.
    for value, right, wrong in (("admin:pa:ss", "admin:pa:ss", "admin:pa"),
                                ('us"er:"p\tw" ', 'us"er:"p\tw" ', "us\"er:p\tw")):
        run = Run(["-l", "8085", "-q", "-t", "0", "-a", value])
        try:
            time.sleep(1.0)
            status, _ = http_get(8085, "/", auth=right)
            check(status == 200, "-a %r: %r passes" % (value, right), status)
            status, _ = http_get(8085, "/", auth=wrong)
            check(status == 401, "-a %r: %r is refused" % (value, wrong), status)
        finally:
            run.kill()

    # A -l value above 65535 listens on its low 16 bits (whose 0 lets the system choose): the
    # console line and the usage page name the port listened on.
    for value, port in ((65536 + 8086, 8086), (65536, None)):
        run = Run(["-l", str(value), "-t", "1"])
        try:
            check(run.wait_for_line("Listening..."), "-l %d: listening" % value, run.output)
            run.wait_for(lambda: len(run.output.splitlines()) >= 2)
            lines = run.output.decode().splitlines()
            shown = re.fullmatch(r"http://%s:(\d+)/" % re.escape(ARGS.loopback_host),
                                 lines[1] if len(lines) > 1 else "")
            listened = int(shown.group(1)) if shown else 0
            check(0 < listened < 65536 and (port is None or listened == port),
                  "-l %d prints the port listened on" % value, run.output)
            if 0 < listened < 65536:
                status, body = http_get(listened, "/")
                check(status == 200 and b"http://%s:%d/Command" %
                      (ARGS.loopback_host.encode(), listened) in body,
                      "-l %d: the usage page names port %d" % (value, listened), (status, body))
        finally:
            run.kill()

    # A listen port that is taken ends the program with the exception report.
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        holder.bind(("0.0.0.0", 8082))
        holder.listen(1)
        run = run_to_end(["-l", "8082"])
        check(report_pattern("EIdCouldNotBindSocket").match(run.output),
              "taken listen port: EIdCouldNotBindSocket", run.output)
        check(run.proc.returncode == 0, "exit 0 after a taken listen port")
    finally:
        holder.close()

    # So does a UDP port that the start-up scan cannot bind, after the server has started.
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # no SO_REUSEADDR
    try:
        holder.bind(("0.0.0.0", 10000))
        run = run_to_end(["-l", "8083"])
        check(report_pattern("EIdCouldNotBindSocket").match(run.output),
              "UDP port held in listen mode: EIdCouldNotBindSocket", run.output)
        check(run.proc.returncode == 0, "exit 0 after the start-up scan failed")
    finally:
        holder.close()


# --- confirm: a control reply counts only as the answer to this worker's own request ---

def send_from_sim_host(hex_bytes, port=10000):
    """One datagram from SIM_IP:port to the controller's port 10000, as any host could send it."""
    code = ("import socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "s.bind((sys.argv[1], int(sys.argv[2])))\n"
            "s.sendto(bytes.fromhex(sys.argv[3]), (sys.argv[4], 10000))\n")
    subprocess.run([LAB.ip, "netns", "exec", LAB.sim_ns, sys.executable, "-c", code, SIM_IP,
                    str(port), hex_bytes, LAB.ctl_ip], check=True, timeout=20)


def unanswered_on_then_off(port, timeout):
    """An /on that must go unanswered within its time-out, then the /off's status and body."""
    status, body = http_get(port, "/on/" + MAC)
    check((status, body) == (200, b'{"result": false}'),
          "/on gets no answer within %d s" % timeout, (status, body))
    return http_get(port, "/off/" + MAC)


def group_confirm():
    # No socket answers the discovery; a bare "dc" from the sockets' port is no confirmation.
    run = Run(["-o", MAC, "-t", "2"])
    try:
        check(run.wait_for_line("Discovering..."), "-o starts discovering", run.output)
        time.sleep(0.3)
        send_from_sim_host("000000006463")
        run.wait(20)
        check(run.output == b"Discovering...\nnot found!\n",
              "a forged control reply is not reported as a switch", run.output)
    finally:
        run.kill()

    # A confirmation that arrives during the pause before the control request waits in the
    # receive queue until the request is out; it is older than the request and no answer to it.
    # The socket that never answers stays unconfirmed; one that answers is confirmed by its own
    # reply.
    for sim_args, result in ((["--no-control"], "no response!"), ([], "Turned On")):
        sim_args = sim_args + ["--control-reply-after-subscribe-ms", "300"]
        with LAB.start_sim(sim_args) as sim:
            expected = "Discovering...\nFound WiFi Socket: %s\n%s\n" % (SIM_IP, result)
            expect_output(["-o", MAC, "-t", "3"], expected.encode(),
                          "a confirmation during the pause, %s" % sim_args)
            records = sim.records()
            subscribed = [r["t"] for r in records if r["dir"] == "out" and r["data"][4:6] == b"cl"]
            early = [r["t"] for r in records if r["dir"] == "out" and r["data"][4:6] == b"dc"]
            asked = [r["t"] for r in controls(records)]
            check(subscribed and early and asked and subscribed[0] < early[0] < asked[0],
                  "%s: the unasked confirmation went out before the control request" % sim_args,
                  (subscribed, early, asked))

    # Listen mode: control replies come 1.5 s late. The /on's request goes out after its 1 s
    # pause, its wait ends at 2 s, and its confirmation lands about 0.5 s into the pause of the
    # /off that follows. It must not answer the /off, whose own request goes out after it (and
    # whose own confirmation comes after the /off's wait has ended).
    with LAB.start_sim(["--control-delay-ms", "1500"]) as sim, listening(8088, "-t", "2"):
        status, body = unanswered_on_then_off(8088, 2)
        check((status, body) == (200, b'{"result": false}'),
              "/off is not answered by the confirmation of /on that came during its pause",
              (status, body))
        records = sim.wait_for(lambda r: len(controls(r)) >= 2, timeout=5)
        asked = {state: [r["t"] for r in controls(records) if r["data"][22:23] == bytes([state])]
                 for state in (0, 1)}
        on_confirmed = [r["t"] for r in records if r["dir"] == "out" and
                        r["data"][4:6] == b"dc" and r["data"][22:23] == b"\x01"]
        # The /off's discovery reply: the first one after the /on's request.
        off_found = [r["t"] for r in discovery_replies(records) if asked[1] and
                     r["t"] > asked[1][0]]
        check(off_found and on_confirmed and asked[0] and
              off_found[0] < on_confirmed[0] < asked[0][0],
              "the confirmation of /on landed between the /off's discovery reply and its request",
              (off_found, on_confirmed, asked))

    # Every reply comes 1.5 s late: the confirmation of an /on whose wait ran out arrives while
    # the next request's worker runs; it must not answer the /off, whose own request went out
    # later (or never).
    with LAB.start_sim(["--delay-ms", "1500"]) as sim, listening(8087, "-t", "3"):
        status, body = unanswered_on_then_off(8087, 3)
        answered = time.monotonic()
        offs = [r for r in controls(sim.records()) if len(r["data"]) > 22 and
                r["data"][22] == 0 and r["t"] <= answered]
        check(status == 200 and (body == b'{"result": false}' or
                                 (body == b'{"result": true}' and offs)),
              "/off is not answered by the late confirmation of /on",
              (status, body, [r["data"].hex() for r in controls(sim.records())]))


GROUPS = {"cli": group_cli, "oneshot": group_oneshot, "listen": group_listen,
          "confirm": group_confirm}


def main():
    global ARGS, LAB
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--website", required=True)
    parser.add_argument("--loopback-host", default="localhost")
    parser.add_argument("--pointer-digits", type=int, required=True)
    parser.add_argument("groups", nargs="+", choices=sorted(GROUPS))
    ARGS = parser.parse_args()
    LAB = Lab.from_env()
    if LAB is None:
        print("SKIP: not inside the network lab (run through lab.py run)")
        return 77
    for name in ARGS.groups:
        started = time.monotonic()
        GROUPS[name]()
        print("group %s: %.1f s" % (name, time.monotonic() - started), flush=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
