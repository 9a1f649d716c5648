#!/usr/bin/env python3
"""tools/run ended by a signal passes it on to the launcher, waits for it and stops every peer it
started, so that none keeps its port.
   test_run.py"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import peers

RUN_PREFIX = "/tmp/vnh-run."


def environ_of(pid):
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def alive(pid):
    try:
        with open("/proc/%s/stat" % pid) as s:
            return s.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def peer_processes(run=None):
    """{pid: run folder} of the live processes started for runs of tools/run (or for the one run)."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        for entry in environ_of(pid):
            if entry.startswith(b"VNH_PEERS_RUN=" + RUN_PREFIX.encode()):
                folder = entry.split(b"=", 1)[1].decode()
                if (run is None or folder == run) and alive(pid):
                    found[int(pid)] = folder
    return found


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def launcher_of(run_pid):
    """The launcher tools/run started: its child whose program is VarnhollowLauncher."""
    for child in children(run_pid):
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % child)) == "VarnhollowLauncher":
                return child
        except OSError:
            pass
    return None


def wait_for(check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    return None


class RunEndedBySignal(unittest.TestCase):
    def test_term_stops_the_launcher_and_every_peer(self):
        before = set(peer_processes())
        with tempfile.TemporaryDirectory() as home:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VNH_PATCH_ORIGIN")}
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"))
            with open(os.path.join(home, "run.log"), "w+") as log:
                run = subprocess.Popen([os.path.join(peers.ROOT, "tools", "run"), "--headless"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
                launcher, folder = None, None
                try:
                    launcher = wait_for(lambda: launcher_of(run.pid), 240)
                    log.seek(0)
                    printed = log.read()
                    self.assertIsNotNone(launcher, "the launcher did not start:\n" + printed)
                    # How the sign-in's browser is found is said once, before the launcher starts.
                    browser_lines = [line for line in printed.splitlines() if line.startswith("run: ")]
                    self.assertIn(browser_lines, (["run: no xdg-open here: the sign-in goes through the stand-in browser "
                                                   "(tools/peers/browser-login) as player"],
                                                  ["run: sign in at the local identity provider as player, password player-pass"]), printed)
                    mine = {pid: folder for pid, folder in peer_processes().items() if pid not in before}
                    folders = set(mine.values())
                    self.assertEqual(len(folders), 1, mine)
                    folder = folders.pop()

                    run.send_signal(signal.SIGTERM)
                    self.assertEqual(run.wait(timeout=90), 128 + signal.SIGTERM)
                    self.assertFalse(alive(launcher), "the launcher still runs")
                    self.assertEqual(peer_processes(folder), {}, "peers left running")
                finally:
                    # Whatever a failed check left behind is ended here.
                    if run.poll() is None:
                        os.killpg(run.pid, signal.SIGKILL)
                        run.wait()
                    if launcher and alive(launcher):
                        os.kill(launcher, signal.SIGKILL)
                    if folder and peer_processes(folder):
                        subprocess.run([os.path.join(peers.PEERS, "stop"), folder], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, timeout=60)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
