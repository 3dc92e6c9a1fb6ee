#!/usr/bin/env python3
"""Checks that the lab harness leaves nothing behind: after success, failure, a signal, and a
harness killed outright (the next sweep cleans up). Makes labs of its own, so it runs outside
any lab, as root; it exits 77 where no lab can be made.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LAB_PY = os.path.join(HERE, "lab.py")
sys.path.insert(0, HERE)
import lab  # noqa: E402


def namespaces_of(pid):
    listing = subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE, check=True)
    prefix = "zl%d_" % pid
    return [line.split()[0] for line in listing.stdout.decode().splitlines()
            if line.startswith(prefix)]


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zolt-harness-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, script):
        """Starts lab.py run -- sh -c script; returns once the script runs in the lab."""
        marker = os.path.join(self.dir, "started")
        proc = subprocess.Popen(
            [sys.executable, LAB_PY, "run", "--", "sh", "-c", "touch %s; %s" % (marker, script)],
            stdout=subprocess.PIPE)
        self.addCleanup(self._reap, proc)
        deadline = time.monotonic() + 20
        while not os.path.exists(marker):
            self.assertIsNone(proc.poll(), "the harness ended before the command ran")
            self.assertLess(time.monotonic(), deadline, "the command did not start")
            time.sleep(0.02)
        return proc

    @staticmethod
    def _reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stdout.close()

    def test_command_status_is_passed_on_and_the_lab_removed(self):
        script = ('test "$ZOLT_LAB_CTL_IP" = 198.18.0.1 && '
                  'ip -o -4 addr show zlc | grep -q " 198.18.0.1/24 " && '
                  'ip route get 255.255.255.255 | grep -q "dev zlc" && '
                  'ip netns exec "$ZOLT_LAB_SIM_NS" ip -o -4 addr show zls | grep -q " 198.18.0.9/24 " && '
                  'exit 3')
        proc = self.start(script)
        self.assertEqual(proc.wait(timeout=30), 3)
        self.assertEqual(namespaces_of(proc.pid), [])

    def test_sigterm_stops_the_command_and_removes_the_lab(self):
        proc = self.start("sleep 60")
        self.assertEqual(len(namespaces_of(proc.pid)), 2)
        # A sweep leaves the lab of a live harness alone.
        subprocess.run([sys.executable, LAB_PY, "sweep"], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(len(namespaces_of(proc.pid)), 2)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 128 + signal.SIGTERM)
        self.assertEqual(namespaces_of(proc.pid), [])

    def test_lab_of_a_killed_harness_goes_away_with_what_runs_in_it(self):
        pid_file = os.path.join(self.dir, "pid")
        proc = self.start("echo $$ > %s; exec sleep 60" % pid_file)
        deadline = time.monotonic() + 10
        while not (os.path.exists(pid_file) and os.path.getsize(pid_file) > 0):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)
        with open(pid_file) as f:
            command_pid = int(f.read())
        proc.kill()  # as ctest does when a test runs too long: no chance to clean up itself
        proc.wait()
        deadline = time.monotonic() + 10
        while (namespaces_of(proc.pid) or os.path.exists("/proc/%d" % command_pid)) \
                and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(namespaces_of(proc.pid), [])
        self.assertFalse(os.path.exists("/proc/%d" % command_pid), "orphan still runs")

    def test_sweep_removes_labs_of_dead_processes_only(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        stale = "zl%d_1c" % dead.pid
        live = "zl%d_99c" % os.getpid()
        for ns in (stale, live):
            subprocess.run(["ip", "netns", "add", ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", live])
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", stale], stderr=subprocess.DEVNULL)
        subprocess.run([sys.executable, LAB_PY, "sweep"], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(namespaces_of(dead.pid), [])
        self.assertEqual(namespaces_of(os.getpid()), [live])

    def test_library_lab_is_removed_on_exit_also_after_an_error(self):
        with self.assertRaises(ZeroDivisionError):
            with lab.Lab() as the_lab:
                sim = the_lab.start_sim([])
                self.assertIsNone(sim.proc.poll())
                names = (the_lab.ctl_ns, the_lab.sim_ns)
                1 / 0
        self.assertIsNotNone(sim.proc.poll(), "the sim is stopped with its lab")
        self.assertEqual([n for n in namespaces_of(os.getpid()) if n in names], [])

    @unittest.skipUnless(os.path.exists("/usr/bin/setpriv") and os.path.exists("/usr/bin/python3"),
                         "needs setpriv and /usr/bin/python3")
    def test_without_root_it_skips(self):
        done = subprocess.run(["/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", "/usr/bin/python3", "-c",
                               "import sys; sys.path.insert(0, %r); import lab; "
                               "sys.exit(lab.main(['run', '--', 'true']))" % HERE],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd="/")
        if b"Permission denied" in done.stdout:
            self.skipTest("the lab's folder is not readable without root")
        self.assertEqual(done.returncode, 77, done.stdout)
        self.assertTrue(done.stdout.startswith(b"SKIP: "), done.stdout)


if __name__ == "__main__":
    reason = lab.Lab.skip_reason()
    if reason or os.environ.get("ZOLT_LAB_CTL_NS"):
        print("SKIP: %s" % (reason or "must run outside a lab"))
        sys.exit(77)
    unittest.main()
