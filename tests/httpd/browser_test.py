#!/usr/bin/env python3
"""The usage page and the MAC page in a real headless browser.

usage: browser_test.py <page server program> [<chromium>]

Checks that the page's init() puts the host the browser used (127.0.0.1) in place of the loopback
host name, and that the MAC address reaches the example links: written by the server when it is
known, or, when it becomes known only after the usage page was loaded, handed over by the MAC
page in the invisible frame through setMacAddress. Exits 77 (skipped) without chromium.
Everything stays on 127.0.0.1; chromium resolves no other host name.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

SKIP = 77
MAC = "7A-76-19-0B-94-28"
LOOPBACK_HOST = "localhost"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageServer:
    """The server program on its own port; stopped by closing its standard input."""

    def __init__(self, program, mac=None):
        # The free port may be taken by another program before the server binds it: try again.
        for _ in range(5):
            self.port = free_port()
            args = [program, str(self.port)] + ([mac] if mac else [])
            self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            text=True)
            if self.process.stdout.readline().strip() == "ready":
                return
            self.process.kill()
            self.process.wait()
        raise RuntimeError("page server did not start")

    def set_mac(self, mac):
        self.process.stdin.write(f"mac {mac}\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "ok":
            raise RuntimeError("page server did not take the MAC address")

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()
            self.process.wait()


class Proxy:
    """Relays connections to the page server and notes every request path. Before it relays the
    second request for the MAC page it has the server learn the MAC address, so the usage page
    and the first MAC page still go out without it."""

    def __init__(self, server, mac_on_second_mac_page):
        self.server = server
        self.mac = mac_on_second_mac_page
        self.paths = []
        self.first_page = None
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(client,), daemon=True).start()

    def _relay(self, client):
        with client:
            client.settimeout(20)
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = client.recv(65536)
                if not chunk:
                    return
                request += chunk
            path = request.split(b" ", 2)[1].decode()
            with self.lock:
                self.paths.append(path)
                mac_pages = sum(1 for p in self.paths if "/mac" in p)
                if self.mac and "/mac" in path and mac_pages == 2:
                    self.server.set_mac(self.mac)
            with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as up:
                up.sendall(request)
                answer = b""
                while True:
                    chunk = up.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            with self.lock:
                if path == "/" and self.first_page is None:
                    self.first_page = answer.decode("latin-1")
            client.sendall(answer)

    def close(self):
        self.listener.close()


def dump_dom(chromium, url, budget_ms):
    with tempfile.TemporaryDirectory() as profile:
        result = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--disable-dev-shm-usage",
             "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
             f"--user-data-dir={profile}", f"--virtual-time-budget={budget_ms}",
             "--dump-dom", url],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
    return result.stdout


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def expect_links(dom, port, mac, case):
    base = f"http://127.0.0.1:{port}"
    for path in ("/scan", f"/on/{mac}", f"/off/{mac}"):
        check(f'href="{base}{path}"' in dom and f">{base}{path}</a>" in dom,
              f"{case}: example link {base}{path}")
    check(f"{base}/Command[/MacAddress]" in dom, f"{case}: usage line with 127.0.0.1")
    body = dom[dom.find("<body"):]
    check(LOOPBACK_HOST not in body, f"{case}: no '{LOOPBACK_HOST}' left in the body")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    chromium = sys.argv[2] if len(sys.argv) > 2 else shutil.which("chromium")
    if not chromium or not os.access(chromium, os.X_OK):
        print("SKIP: no chromium")
        return SKIP

    # The MAC address is known when the page is served.
    server = PageServer(program, MAC)
    try:
        dom = dump_dom(chromium, f"http://127.0.0.1:{server.port}/", 5000)
        expect_links(dom, server.port, MAC, "known MAC")
    finally:
        server.stop()

    # It becomes known after the usage page and the first MAC page: the frame reloads itself and
    # hands it over through setMacAddress.
    server = PageServer(program)
    proxy = Proxy(server, MAC)
    try:
        dom = dump_dom(chromium, f"http://127.0.0.1:{proxy.port}/", 10000)
        check(proxy.first_page is not None and "/on/MacAddress" in proxy.first_page,
              "later MAC: the usage page went out with the placeholder")
        check(sum(1 for p in proxy.paths if "/mac" in p) == 2,
              f"later MAC: the frame loaded the MAC page twice ({proxy.paths})")
        expect_links(dom, server.port, MAC, "later MAC")
    finally:
        proxy.close()
        server.stop()

    # Never known: the links keep the placeholder and the frame keeps asking.
    server = PageServer(program)
    proxy = Proxy(server, None)
    try:
        dom = dump_dom(chromium, f"http://127.0.0.1:{proxy.port}/", 5000)
        expect_links(dom, server.port, "MacAddress", "no MAC")
        check(sum(1 for p in proxy.paths if "/mac" in p) >= 2,
              f"no MAC: the frame reloaded the MAC page ({proxy.paths})")
    finally:
        proxy.close()
        server.stop()

    print("FAILED" if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
