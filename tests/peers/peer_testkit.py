"""Starting and stopping a peer from the peers' own Python tests."""

import json
import os
import select
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
TEST_KEY = "peer-selftest-key-0123456789abc"   # 31 characters, a test key only


class PeerRun:
    """One peer process: started in its own process group, ready when its
    first stdout line (JSON) has arrived, always stopped by stop()."""

    def __init__(self, script, args=(), env=None, ready_timeout=10.0):
        full_env = dict(os.environ)
        full_env["SEYVAN_PEER_KEY"] = TEST_KEY
        full_env.update(env or {})
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [PYTHON, "-B", os.path.join(HERE, script)] + list(args),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=full_env,
            cwd=HERE, start_new_session=True)
        self.pgid = self.proc.pid
        try:
            self.info = json.loads(self._read_line(ready_timeout))
        except Exception:
            self.stop()
            raise
        self.ready_seconds = time.monotonic() - self.started

    def _read_line(self, timeout):
        deadline = time.monotonic() + timeout
        buf = b""
        fd = self.proc.stdout.fileno()
        while b"\n" not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("peer did not say it was ready")
            r, _, _ = select.select([fd], [], [], left)
            if r:
                chunk = os.read(fd, 4096)
                if not chunk:
                    raise RuntimeError("peer ended before it was ready (exit %s)" % self.proc.poll())
                buf += chunk
        return buf.split(b"\n", 1)[0].decode()

    def stop(self, how="stdin", timeout=15.0):
        """Stops the peer; returns the seconds it took to end. The time-out is
        generous (a loaded machine); a peer that outlasts it is killed, and its
        exit code then shows it did not end by itself."""
        t0 = time.monotonic()
        if self.proc.poll() is None:
            if how == "stdin":
                self.proc.stdin.close()
            else:
                os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.pgid, signal.SIGKILL)
                self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass
        return time.monotonic() - t0

    def group_alive(self):
        """True while any process of the peer's group is left."""
        try:
            os.killpg(self.pgid, 0)
            return True
        except ProcessLookupError:
            return False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False
