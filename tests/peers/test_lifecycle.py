#!/usr/bin/env python3
"""A run of its own: stop ends exactly the recorded processes and frees every port; a start that
fails part-way leaves nothing behind; stop refuses folders that are not runs.
   test_lifecycle.py WORK_DIR KEY"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import peers

WORK = KEY = None


def start(run, **env):
    return subprocess.run([os.path.join(peers.PEERS, "start"), "--key", KEY, run], env={**os.environ, **env},
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)


def stop(run):
    return subprocess.run([os.path.join(peers.PEERS, "stop"), run], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30)


def processes_of(run):
    """Pids of the live processes started for the run folder (their VNH_PEERS_RUN)."""
    found = []
    mark = b"\0VNH_PEERS_RUN=" + run.encode() + b"\0"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in b"\0" + f.read():
                    with open("/proc/%s/stat" % pid) as s:
                        if s.read().rsplit(")", 1)[1].split()[0] != "Z":
                            found.append(int(pid))
        except OSError:
            pass
    return found


def sleeper(run, ignore_term):
    """A process that counts as one of the run's; it ignores TERM when asked."""
    code = ("import signal, time\n%sprint('ready', flush=True)\ntime.sleep(120)\n"
            % ("signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" if ignore_term else ""))
    proc = subprocess.Popen([sys.executable, "-c", code], env={**os.environ, "VNH_PEERS_RUN": run},
                            stdout=subprocess.PIPE)
    proc.stdout.readline()  # its handler is in place
    return proc


def bindable(port):
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        with socket.socket(family) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, port))
                s.listen()
            except OSError:
                return False
    return True


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.run_dir = tempfile.mkdtemp(prefix="lifecycle-", dir=WORK)
        os.rmdir(self.run_dir)

    def tearDown(self):
        if os.path.exists(os.path.join(self.run_dir, ".vnh-peers-run")):
            stop(self.run_dir)

    def test_stop_ends_the_recorded_processes_and_frees_the_ports(self):
        started = start(self.run_dir)
        self.assertEqual(started.returncode, 0, started.stderr.decode())
        env = peers.load_env(self.run_dir)
        with open(os.path.join(self.run_dir, "pids")) as f:
            recorded = sorted(int(line.split()[1]) for line in f)
        self.assertEqual(len(recorded), 3)
        self.assertEqual(sorted(processes_of(self.run_dir)), recorded)
        ports = [int(p) for p in (env["VNH_PEERS_TLS_PORTS"] + " " + env["VNH_PEERS_LOCAL_PORTS"]).split()]
        self.assertTrue(all(not bindable(p) for p in ports))

        # One recorded process ignores TERM; one of the run's was never recorded and must survive.
        stubborn = sleeper(self.run_dir, ignore_term=True)
        bystander = sleeper(self.run_dir, ignore_term=False)
        try:
            with open("/proc/%d/stat" % stubborn.pid) as f:
                started = f.read().rsplit(")", 1)[1].split()[19]
            with open(os.path.join(self.run_dir, "pids"), "a") as f:
                f.write("stubborn %d %s\n" % (stubborn.pid, started))
            stopped = stop(self.run_dir)
            self.assertEqual(stopped.returncode, 0, stopped.stderr.decode())
            self.assertIn(b"killing %d after the grace period" % stubborn.pid, stopped.stderr)
            self.assertEqual(stubborn.wait(timeout=5), -9)
            self.assertFalse(os.path.exists(self.run_dir))
            self.assertEqual(processes_of(self.run_dir), [bystander.pid])
            self.assertEqual([p for p in ports if not bindable(p)], [])
        finally:
            bystander.kill()
            for proc in (stubborn, bystander):
                proc.wait()
                proc.stdout.close()

    def test_a_start_failing_part_way_leaves_nothing(self):
        for step in ("nginx", "services", "wait"):
            with self.subTest(step=step):
                failed = start(self.run_dir, VNH_PEERS_FAIL_AT=step)
                self.assertNotEqual(failed.returncode, 0)
                self.assertIn(b"start failed while", failed.stderr)
                self.assertFalse(os.path.exists(self.run_dir))
                self.assertEqual(processes_of(self.run_dir), [])

    def test_start_refuses_a_busy_folder_and_stop_a_foreign_one(self):
        os.makedirs(self.run_dir)
        with open(os.path.join(self.run_dir, "keep.txt"), "w") as f:
            f.write("not a run\n")
        self.assertNotEqual(start(self.run_dir).returncode, 0)
        refused = stop(self.run_dir)
        self.assertEqual(refused.returncode, 1)
        self.assertIn(b"not a peers run folder", refused.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.run_dir, "keep.txt")))
        shutil.rmtree(self.run_dir)
        self.assertEqual(stop(self.run_dir).returncode, 0)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_lifecycle.py WORK_DIR KEY")
    KEY = os.path.abspath(sys.argv.pop(2))
    WORK = os.path.abspath(sys.argv.pop(1))
    os.makedirs(WORK, exist_ok=True)
    unittest.main(verbosity=2)
