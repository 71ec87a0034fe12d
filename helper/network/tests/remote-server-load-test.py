#!/usr/bin/env python3
"""Facet Helper's network remote under load, on 127.0.0.1 only.

    remote-server-load-test.py FACET-HELPER [idle|oversized|all] [--report]

idle:      200 connections that never send, then a client the helper remembers: it must be
           admitted within 1 s, and every idle connection must be closed by the server within
           its deadline to ask for permission (plus a margin).
oversized: 32 clients that were never admitted send permission requests with names of 3.9 MB:
           the helper's resident memory must stay within 20 MB of its level before them and be
           back within that after they have gone.

Every wait is bounded, and stretched by the run's time factor (ZELMAR_TEST_TIME_SCALE, 1 unless
set): a loaded machine makes the test slower, not red. The helper runs headless on its own embedded
emulator with a settings folder of its own. --report prints the figures (time to admission,
memory) and never fails.
"""
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def scaled(seconds):
    """`seconds` times the run's time factor."""
    factor = float(os.environ.get("ZELMAR_TEST_TIME_SCALE") or 1)
    return seconds * (factor if factor > 0 else 1)


KNOWN_UUID = "load-test-known"
IDLE_CONNECTIONS = 200
ADMISSION_LIMIT = scaled(1.0)
# The helper gives a connection this long to ask for permission; the margin covers a loaded machine.
ASK_DEADLINE = 5.0
CLOSE_MARGIN = scaled(5.0)
OVERSIZED_CLIENTS = 32
OVERSIZED_NAME_BYTES = 3_900_000
MEMORY_LIMIT_KB = 20 * 1024


def frame(message):
    body = json.dumps(message).encode()
    header = ("PUT\r\nClass: NSDictionary\r\nContent-Type: application/json\r\nSequence-Number: 0\r\n"
              "Content-Length:%d\r\n\r\n" % len(body)).encode()
    return header + body


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Helper:
    def __init__(self, program):
        self.work = tempfile.mkdtemp(prefix="zelmar-load-")
        config = os.path.join(self.work, "config", "zelmar")
        os.makedirs(config)
        with open(os.path.join(config, "com.zelmarworks.FacetHelper.plist"), "w") as settings:
            settings.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                           "<key>ZelmarRemoteAllowDevicesKey</key><array><string>%s</string></array>"
                           "</dict></plist>\n" % KNOWN_UUID)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.work, "config"), QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=self.work, ZELMAR_EMULATOR_SOCKET=os.path.join(self.work, "none", "e.sock"))
        env.pop("ZELMAR_EMULATE", None)
        # The helper starts Zelmar Control from its own folder when a unit asks for it: run a copy
        # beside a stand-in that does nothing.
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        helper = os.path.join(bin_dir, "facet-helper")
        try:
            os.link(program, helper)
        except OSError:
            shutil.copy(program, helper)
        stand_in = os.path.join(bin_dir, "zelmar-control")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stand_in, 0o755)
        self.out = open(os.path.join(self.work, "helper.out"), "w+")
        self.process = subprocess.Popen([helper, "--network-loopback", "--emulate", "FacetC"], env=env,
                                        stdout=self.out, stderr=subprocess.STDOUT)
        self.port = None
        deadline = time.monotonic() + scaled(60)
        while time.monotonic() < deadline and self.process.poll() is None:
            with open(self.out.name) as f:
                found = re.search(r"on 127\.0\.0\.1 port (\d+)", f.read())
            if found:
                self.port = int(found.group(1))
                break
            time.sleep(0.1)
        if self.port is None:
            self.close()
            raise SystemExit("FAIL: the helper did not start its network remote")

    def rss(self):
        return rss_kb(self.process.pid)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(scaled(10))
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()

    def log(self):
        with open(self.out.name) as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=scaled(5))
    s.setblocking(False)
    return s


def wait_for_admission(port, limit):
    """Seconds from connecting to the "allowConnection" reply; None when it does not come in time."""
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=limit)
    except OSError:
        return None
    try:
        s.sendall(frame({"cmd": "requestPermission", "uuid": KNOWN_UUID, "name": "Load test"}))
        received = b""
        while time.monotonic() - start < limit:
            ready, _, _ = select.select([s], [], [], max(0.0, limit - (time.monotonic() - start)))
            if not ready:
                break
            chunk = s.recv(65536)
            if not chunk:
                return None
            received += chunk
            if b"allowConnection" in received:
                return time.monotonic() - start
        return None
    finally:
        s.close()


def still_open(sockets, until, settled=0):
    """Reads (and drops) what each socket receives until it is closed or `until` passes, or only
    `settled` remain open; the sockets that stay open."""
    open_ones = set(sockets)
    while len(open_ones) > settled and time.monotonic() < until:
        ready, _, _ = select.select(list(open_ones), [], [], min(0.5, max(0.0, until - time.monotonic())))
        for s in ready:
            try:
                if not s.recv(65536):
                    open_ones.discard(s)
            except OSError:
                open_ones.discard(s)
    return open_ones


def idle_test(program, report):
    helper = Helper(program)
    failures = []
    sockets = []
    try:
        for _ in range(IDLE_CONNECTIONS):
            try:
                sockets.append(connect(helper.port))
            except OSError as e:
                failures.append("connection %d refused: %s" % (len(sockets) + 1, e))
                break
        opened = time.monotonic()
        # The helper takes the backlog in turns of its loop: the client comes once the helper has
        # dealt with the strangers (all but one closed), or their time to ask has passed.
        left = still_open(sockets, opened + ASK_DEADLINE, settled=1)
        waited = wait_for_admission(helper.port, ADMISSION_LIMIT if not report else 15.0)
        if report:
            print("idle: time to admission with %d idle connections: %s" %
                  (len(sockets), "%.3f s" % waited if waited is not None else "none within 15 s"))
        elif waited is None:
            failures.append("the remembered client was not admitted within %.1f s" % ADMISSION_LIMIT)
        left = still_open(left, opened + ASK_DEADLINE + CLOSE_MARGIN)
        closed_after = time.monotonic() - opened
        if report:
            print("idle: %d of %d idle connections still open %.1f s after connecting" %
                  (len(left), len(sockets), closed_after))
        elif left:
            failures.append("%d idle connections still open %.1f s after connecting" % (len(left), closed_after))
    finally:
        for s in sockets:
            s.close()
        helper.close()
    return helper, failures


def oversized_test(program, report):
    helper = Helper(program)
    failures = []
    try:
        # Settle: the first ticks and the emulator's start-up are behind us.
        time.sleep(scaled(2.0))
        before = helper.rss()
        peak = before
        name = "x" * OVERSIZED_NAME_BYTES
        clients = []
        started = time.monotonic()
        for i in range(OVERSIZED_CLIENTS):
            try:
                s = socket.create_connection(("127.0.0.1", helper.port), timeout=scaled(5))
            except OSError:
                continue
            payload = frame({"cmd": "requestPermission", "uuid": "oversized-%d" % i, "name": name})
            s.settimeout(scaled(5))
            try:
                s.sendall(payload)
            except OSError:
                pass  # closed on us part way: what the helper should do
            clients.append(s)
            peak = max(peak, helper.rss())
        # Give the helper time to take in (or refuse) what was sent.
        until = time.monotonic() + scaled(3.0)
        while time.monotonic() < until:
            peak = max(peak, helper.rss())
            time.sleep(0.1)
        for s in clients:
            s.close()
        until = time.monotonic() + scaled(5.0)
        after = helper.rss()
        while time.monotonic() < until:
            time.sleep(0.2)
            after = helper.rss()
            peak = max(peak, after)
        cpu = helper_cpu_seconds(helper.process.pid)
        if report:
            print("oversized: RSS before %d KB, peak %d KB (+%d), after %d KB (+%d); %.1f s to send; helper CPU %.1f s" %
                  (before, peak, peak - before, after, after - before, time.monotonic() - started, cpu))
        else:
            if peak - before > MEMORY_LIMIT_KB:
                failures.append("resident memory grew by %d KB (from %d KB)" % (peak - before, before))
            if after - before > MEMORY_LIMIT_KB:
                failures.append("resident memory %d KB above its start after the clients went" % (after - before))
            if helper.process.poll() is not None:
                failures.append("the helper ended")
    finally:
        helper.close()
    return helper, failures


def helper_cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    report = "--report" in sys.argv
    if not args:
        print(__doc__)
        return 2
    program, which = args[0], (args[1] if len(args) > 1 else "all")
    failures = []
    for name, test in (("idle", idle_test), ("oversized", oversized_test)):
        if which not in (name, "all"):
            continue
        helper, found = test(program, report)
        if found:
            print("FAIL (%s): %s" % (name, "; ".join(found)))
            print(helper.log()[-4000:])
        failures += found
        helper.remove()
    if not failures and not report:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
