#!/usr/bin/env python3
"""A private two-namespace network in which the controller meets simulated sockets.

Nothing here ever touches the machine's real network: the controller namespace and the
simulated-socket namespace see only each other over one veth pair, so the controller's
broadcasts to 255.255.255.255 reach the simulated sockets and nothing else.

    controller namespace                 simulated-socket namespace
    lo up, zlc 198.18.0.1/24  <-veth->   zls 198.18.0.2 ... 198.18.0.9 /24, lo up
    default route via zlc                (no default route: it only ever answers)

198.18.0.0/15 is reserved for network benchmark tests, so it can never clash with a real
address. Namespaces are named zl<pid>_<n>c / zl<pid>_<n>s, so parallel runs (ctest -j, several
builds) never collide. A lab whose owner dies without cleaning up (SIGKILL, ctest time-out) is
removed by a detached watchdog that waits for its owner, and otherwise swept by the next run.
Never make a lab from inside a lab's command (see Lab.from_env).

CLI:     lab.py run -- <command...>   runs <command> in the controller namespace with ZOLT_LAB_*
                                      set, exits with its status (77 + "SKIP: why" if no lab)
         lab.py sweep                 removes labs of dead processes
Library: with Lab() as lab: lab.run_ctl([...]); sim = lab.start_sim([...]); ...
"""

import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIMSOCKET = os.path.join(HERE, "simsocket.py")

SKIP_STATUS = 77
CTL_IP = "198.18.0.1"
SIM_IPS = ["198.18.0.%d" % n for n in range(2, 10)]
PREFIX_LEN = 24
CTL_DEV = "zlc"
SIM_DEV = "zls"

_NAME_RE = re.compile(r"^zl(\d+)_(\d+)([cs])$")
_serial = itertools.count(1)


def _ip_tool():
    return shutil.which("ip") or next(
        (p for p in ("/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip") if os.access(p, os.X_OK)),
        None)


def _run(argv, check=True):
    """Runs a setup command; its output only matters when it fails."""
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL)
    if check and done.returncode != 0:
        raise LabError("%s failed (%d): %s" % (" ".join(argv), done.returncode,
                                               done.stdout.decode(errors="replace").strip()))
    return done


class LabError(RuntimeError):
    pass


def _list_namespaces(ip):
    done = _run([ip, "netns", "list"], check=False)
    if done.returncode != 0:
        return []
    # Lines look like "name" or "name (id: 3)".
    return [line.split()[0] for line in done.stdout.decode(errors="replace").splitlines()
            if line.strip()]


def _pid_owns_a_lab(pid):
    """True while the process that made a lab can still tear it down itself."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmdline = f.read()
    except OSError:
        return False
    # The pid may have been reused by an unrelated program; labs are only made by Python.
    return b"python" in cmdline


def _kill_namespace_processes(ip, ns):
    """Kills what still runs in a namespace (an orphaned simulated socket, say)."""
    done = _run([ip, "netns", "pids", ns], check=False)
    pids = [int(p) for p in done.stdout.split() if p.isdigit()] if done.returncode == 0 else []
    for sig in (signal.SIGTERM, signal.SIGKILL):
        alive = []
        for pid in pids:
            try:
                os.kill(pid, sig)
                alive.append(pid)
            except ProcessLookupError:
                pass
        if not alive:
            return
        deadline = time.monotonic() + 1.0
        while alive and time.monotonic() < deadline:
            alive = [p for p in alive if os.path.exists("/proc/%d" % p)
                     and not _is_zombie(p)]
            if alive:
                time.sleep(0.02)
        pids = alive


def _is_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def _delete_namespace(ip, ns):
    _kill_namespace_processes(ip, ns)
    _run([ip, "netns", "delete", ns], check=False)


def sweep_stale(ip=None):
    """Removes labs whose creating process is gone. Returns the names removed."""
    ip = ip or _ip_tool()
    if not ip:
        return []
    removed = []
    for ns in _list_namespaces(ip):
        m = _NAME_RE.match(ns)
        if not m:
            continue
        pid = int(m.group(1))
        if pid == os.getpid() or _pid_owns_a_lab(pid):
            continue
        _delete_namespace(ip, ns)
        removed.append(ns)
    return removed


class Sim:
    """A running simulated socket (simsocket.py) in the lab's simulated-socket namespace."""

    def __init__(self, lab, args, ready_timeout=20.0):
        self._dir = tempfile.mkdtemp(prefix="zolt-sim-")
        self.record_path = os.path.join(self._dir, "records.tsv")
        self.ready_path = os.path.join(self._dir, "ready")
        argv = [lab.ip, "netns", "exec", lab.sim_ns, sys.executable, SIMSOCKET,
                "--record", self.record_path, "--ready", self.ready_path] + list(args)
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + ready_timeout
        while not os.path.exists(self.ready_path):
            if self.proc.poll() is not None:
                self._cleanup_files()
                raise LabError("simulated socket ended early with status %d" % self.proc.returncode)
            if time.monotonic() > deadline:
                self.stop()
                raise LabError("simulated socket not ready within %.0f s" % ready_timeout)
            time.sleep(0.01)

    def records(self):
        """Every datagram so far: dicts with dir, t, local_ip, peer_ip, peer_port, data."""
        return parse_records(self.record_path)

    def wait_for(self, pred, timeout=10.0):
        """Polls the records until pred(records) is true; returns the records either way."""
        deadline = time.monotonic() + timeout
        while True:
            recs = self.records()
            if pred(recs) or time.monotonic() > deadline:
                return recs
            time.sleep(0.02)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._cleanup_files()
        return self.proc.returncode

    def _cleanup_files(self):
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def parse_records(path):
    out = []
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return out
    for line in text.split("\n")[:-1]:  # the last piece is empty or still being written
        fields = line.split("\t")
        if len(fields) != 6:
            continue
        out.append({"dir": fields[0], "t": float(fields[1]), "local_ip": fields[2],
                    "peer_ip": fields[3], "peer_port": int(fields[4]),
                    "data": bytes.fromhex(fields[5])})
    return out


class Lab:
    """Creates the two namespaces on enter and removes them (and what runs in them) on exit."""

    def __init__(self):
        self.ip = _ip_tool()
        n = next(_serial)
        base = "zl%d_%d" % (os.getpid(), n)
        self.ctl_ns = base + "c"
        self.sim_ns = base + "s"
        self.ctl_ip = CTL_IP
        self.sim_ips = list(SIM_IPS)
        self._up = False
        self._sims = []
        self._owned = True
        self._watchdog_pipe = None

    @classmethod
    def from_env(cls):
        """The lab this process already runs in (started by lab.py run), or None outside one.

        It does not own the namespaces: leaving it only stops the sims it started. Never make a
        new Lab from inside a lab: its namespaces would be mounted in the lab command's private
        mount namespace only.
        """
        env = os.environ
        if not env.get("ZOLT_LAB_SIM_NS") or not env.get("ZOLT_LAB_CTL_NS"):
            return None
        lab = cls.__new__(cls)
        lab.ip = _ip_tool()
        lab.ctl_ns = env["ZOLT_LAB_CTL_NS"]
        lab.sim_ns = env["ZOLT_LAB_SIM_NS"]
        lab.ctl_ip = env.get("ZOLT_LAB_CTL_IP", CTL_IP)
        lab.sim_ips = env.get("ZOLT_LAB_SIM_IPS", ",".join(SIM_IPS)).split(",")
        lab._up = False
        lab._sims = []
        lab._owned = False
        lab._watchdog_pipe = None
        return lab

    @staticmethod
    def skip_reason():
        if sys.platform != "linux":
            return "network namespaces need Linux"
        if os.geteuid() != 0:
            return "network namespaces need root"
        if not _ip_tool():
            return "the ip tool (iproute2) is missing"
        if not os.path.exists("/proc/self/ns/net"):
            return "the kernel has no network namespaces"
        return None

    def env(self):
        """The variables that tell a command where it is."""
        return {
            "ZOLT_LAB_CTL_NS": self.ctl_ns,
            "ZOLT_LAB_SIM_NS": self.sim_ns,
            "ZOLT_LAB_SIM_IPS": ",".join(self.sim_ips),
            "ZOLT_LAB_CTL_IP": self.ctl_ip,
            "ZOLT_LAB_SIM": SIMSOCKET,
            # The interpreter that runs the simulated socket, so that C++ tests need not guess.
            "ZOLT_LAB_PYTHON": sys.executable,
        }

    def up(self):
        reason = self.skip_reason()
        if reason:
            raise LabError(reason)
        sweep_stale(self.ip)
        # A namespace of our own name can only be left over from a dead process whose pid we
        # now have.
        for ns in (self.ctl_ns, self.sim_ns):
            if ns in _list_namespaces(self.ip):
                _delete_namespace(self.ip, ns)
        self._up = True  # from here on, down() must run whatever fails
        self._start_watchdog()
        ip = self.ip
        _run([ip, "netns", "add", self.ctl_ns])
        _run([ip, "netns", "add", self.sim_ns])
        # Made inside the namespaces directly, so the pair never exists in the host namespace.
        _run([ip, "link", "add", CTL_DEV, "netns", self.ctl_ns, "type", "veth",
              "peer", "name", SIM_DEV, "netns", self.sim_ns])
        c = [ip, "-n", self.ctl_ns]
        s = [ip, "-n", self.sim_ns]
        _run(c + ["link", "set", "lo", "up"])
        _run(s + ["link", "set", "lo", "up"])
        _run(c + ["addr", "add", "%s/%d" % (self.ctl_ip, PREFIX_LEN), "broadcast", "+",
                  "dev", CTL_DEV])
        for addr in self.sim_ips:
            _run(s + ["addr", "add", "%s/%d" % (addr, PREFIX_LEN), "broadcast", "+",
                      "dev", SIM_DEV])
        # No IPv6 link-local addresses: nothing but our own IPv4 traffic crosses the veth.
        _run(c + ["link", "set", CTL_DEV, "addrgenmode", "none"], check=False)
        _run(s + ["link", "set", SIM_DEV, "addrgenmode", "none"], check=False)
        _run(c + ["link", "set", CTL_DEV, "up"])
        _run(s + ["link", "set", SIM_DEV, "up"])
        # 255.255.255.255 follows the default route, so it must be the veth.
        _run(c + ["route", "add", "default", "dev", CTL_DEV])
        self._wait_link_up()
        return self

    def _wait_link_up(self):
        """Waits until the veth passes traffic, so the first datagram of a test is not lost."""
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline:
            done = _run([self.ip, "-n", self.ctl_ns, "-o", "link", "show", CTL_DEV], check=False)
            if b"LOWER_UP" in done.stdout and b"state UP" in done.stdout:
                # Addresses are added before the link goes up, but IPv4 may still be settling.
                done = _run([self.ip, "-n", self.ctl_ns, "-o", "-4", "addr", "show", CTL_DEV],
                            check=False)
                if b"tentative" not in done.stdout:
                    return
            time.sleep(0.02)
        raise LabError("the lab's veth did not come up")

    def down(self):
        for sim in self._sims:
            try:
                sim.stop()
            except Exception:  # teardown must go on whatever one sim did
                pass
        self._sims = []
        if not self._up:
            return
        self._up = False
        for ns in (self.ctl_ns, self.sim_ns):
            _delete_namespace(self.ip, ns)
        if self._watchdog_pipe is not None:
            os.close(self._watchdog_pipe)  # the watchdog finds nothing left and ends
            self._watchdog_pipe = None

    def _start_watchdog(self):
        """Starts a detached process that removes this lab should we die without down().

        ctest kills a test that runs too long, with everything it started, by SIGKILL; the
        watchdog is not our descendant any more by then, sees the pipe close and cleans up.
        """
        read_end, self._watchdog_pipe = os.pipe()  # both ends close on exec
        try:
            subprocess.run([sys.executable, os.path.abspath(__file__), "_watch", self.ctl_ns,
                            self.sim_ns], stdin=read_end, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL,
                           start_new_session=True, check=True, timeout=30)
        finally:
            os.close(read_end)

    def __enter__(self):
        if not self._owned:
            return self
        try:
            return self.up()
        except BaseException:
            self.down()
            raise

    def __exit__(self, *exc):
        self.down()

    def _in_ctl(self, argv):
        if not self._owned:
            return list(argv)  # already there
        return [self.ip, "netns", "exec", self.ctl_ns] + list(argv)

    def _ctl_env(self, extra):
        env = dict(os.environ)
        env.update(self.env())
        if extra:
            env.update(extra)
        return env

    def run_ctl(self, argv, timeout=None, env=None, **kw):
        """Runs argv in the controller namespace; stdout (and stderr unless given) as bytes."""
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run(self._in_ctl(argv), timeout=timeout, env=self._ctl_env(env), **kw)

    def start_ctl(self, argv, env=None, **kw):
        """Starts argv in the controller namespace; returns the Popen."""
        return subprocess.Popen(self._in_ctl(argv), env=self._ctl_env(env), **kw)

    def start_sim(self, args=(), ready_timeout=20.0):
        """Starts a simulated socket with simsocket.py options; stopped at the latest on exit."""
        sim = Sim(self, args, ready_timeout)
        self._sims.append(sim)
        return sim


class _Signalled(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _run_command(argv):
    reason = Lab.skip_reason()
    if reason:
        print("SKIP: " + reason, flush=True)
        return SKIP_STATUS
    lab = Lab()
    child = None

    def on_signal(signum, _frame):
        raise _Signalled(signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)
    try:
        try:
            lab.up()
        except LabError as e:
            print("SKIP: cannot make the network lab: %s" % e, flush=True)
            return SKIP_STATUS
        child = lab.start_ctl(argv)
        return _status(child.wait())
    except _Signalled as s:
        if child is not None and child.poll() is None:
            child.send_signal(s.signum)
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        return 128 + s.signum
    finally:
        # A second signal must not cut the teardown short.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        lab.down()


def _status(code):
    return 128 - code if code < 0 else code


def _watch(names):
    """The watchdog: detaches, waits until its lab's owner is gone, removes what is left."""
    if os.fork() > 0:
        os._exit(0)  # the owner waits for this one; the grandchild lives on, not its descendant
    for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(sig, signal.SIG_IGN)
    while os.read(0, 1):
        pass
    ip = _ip_tool()
    present = _list_namespaces(ip)
    for ns in names:
        if ns in present:
            _delete_namespace(ip, ns)
    return 0


def main(argv):
    if len(argv) >= 1 and argv[0] == "_watch":
        return _watch(argv[1:])
    if len(argv) >= 1 and argv[0] == "sweep":
        for ns in sweep_stale():
            print("removed " + ns)
        return 0
    if len(argv) >= 2 and argv[0] == "run" and argv[1] == "--" and len(argv) > 2:
        return _run_command(argv[2:])
    print("usage: lab.py run -- <command...> | lab.py sweep", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
