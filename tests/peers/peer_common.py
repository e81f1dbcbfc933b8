"""What every peer shares: its work folder, the stop rules, the ready line,
the request log and the throw-away certificates.

A peer runs until its standard input reaches end of file, until SIGTERM or
SIGINT, or until its lifetime or request budget is spent, whichever comes
first; so a test that dies never leaves a server behind for long.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

KEY_ENV = "SEYVAN_PEER_KEY"
DEFAULT_MAX_SECONDS = 900
DEFAULT_MAX_REQUESTS = 20000


def add_common_args(parser):
    parser.add_argument("--workdir", help="folder for certificates, logs and captures "
                        "(default: a new temporary folder, removed at exit)")
    parser.add_argument("--max-seconds", type=float, default=DEFAULT_MAX_SECONDS,
                        help="stop after this many seconds (default %(default)s)")
    parser.add_argument("--max-requests", type=int, default=DEFAULT_MAX_REQUESTS,
                        help="stop after this many requests (default %(default)s)")
    parser.add_argument("--no-stdin-watch", action="store_true",
                        help="do not stop at end of standard input (for runs by hand)")


def read_key(args_key):
    """The sealing key: --key, else the environment variable."""
    key = args_key if args_key is not None else os.environ.get(KEY_ENV)
    if not key:
        sys.stderr.write("peer: no sealing key (give --key or set %s)\n" % KEY_ENV)
        sys.exit(2)
    if len(key.encode("utf-8")) > 32:
        sys.stderr.write("peer: the sealing key is longer than 32 bytes\n")
        sys.exit(2)
    return key


class WorkDir:
    """The peer's folder; a temporary one is removed when the peer stops."""

    def __init__(self, path=None, prefix="seyvan-peer-"):
        if path:
            os.makedirs(path, exist_ok=True)
            self.path = os.path.abspath(path)
            self.owned = False
        else:
            self.path = tempfile.mkdtemp(prefix=prefix)
            self.owned = True

    def join(self, *names):
        return os.path.join(self.path, *names)

    def cleanup(self):
        if self.owned:
            shutil.rmtree(self.path, ignore_errors=True)


class StopSignal:
    """One event that every stop reason sets."""

    def __init__(self, max_seconds, max_requests, watch_stdin=True):
        self.event = threading.Event()
        self.reason = None
        self.max_requests = max_requests
        self.requests = 0
        self._lock = threading.Lock()
        self.deadline = time.monotonic() + max_seconds
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal.signal(sig, self._on_signal)
        if watch_stdin:
            threading.Thread(target=self._watch_stdin, name="stdin-watch", daemon=True).start()

    def _on_signal(self, signum, _frame):
        self.stop("signal %d" % signum)

    def _watch_stdin(self):
        try:
            while True:
                chunk = os.read(0, 4096)
                if not chunk:
                    break
        except OSError:
            pass
        self.stop("end of standard input")

    def stop(self, reason):
        if not self.event.is_set():
            self.reason = reason
            self.event.set()

    def count_request(self):
        """Counts one request; False once the budget is spent."""
        with self._lock:
            self.requests += 1
            over = self.requests > self.max_requests
        if over:
            self.stop("request budget spent")
        return not over

    def wait(self, step=0.05):
        """Blocks the main thread until a stop reason arrives."""
        while not self.event.is_set():
            if time.monotonic() >= self.deadline:
                self.stop("lifetime spent")
                break
            self.event.wait(step)

    def should_stop(self):
        if time.monotonic() >= self.deadline:
            self.stop("lifetime spent")
        return self.event.is_set()


def announce(info):
    """The ready line: one JSON object on standard output, then silence there."""
    sys.stdout.write(json.dumps(info, sort_keys=True) + "\n")
    sys.stdout.flush()


class RequestLog:
    """Request log kept in memory and appended to a JSON-lines file.

    The file is readable by its owner only. file_view, when given, makes the
    form of an entry the file keeps (e.g. with secrets masked); the entries
    in memory (served on the control port) stay whole.
    """

    def __init__(self, path, file_view=None):
        self.path = path
        self._file_view = file_view
        self._lock = threading.Lock()
        self._entries = []
        self._t0 = time.monotonic()
        self._seq = 0
        self._empty_file()

    def _empty_file(self):
        fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o600)
        try:
            os.fchmod(fd, 0o600)
        finally:
            os.close(fd)

    def add(self, entry):
        with self._lock:
            self._seq += 1
            entry = dict(entry)
            entry["seq"] = self._seq
            entry["time"] = round(time.time(), 3)
            entry["t_ms"] = int((time.monotonic() - self._t0) * 1000)
            self._entries.append(entry)
            kept = entry if self._file_view is None else self._file_view(entry)
            with open(self.path, "a") as f:
                f.write(json.dumps(kept, sort_keys=True) + "\n")
            return entry

    def entries(self):
        with self._lock:
            return [dict(e) for e in self._entries]

    def clear(self):
        with self._lock:
            self._entries = []
            self._empty_file()


DEFAULT_CERT_NAMES = ("IP:127.0.0.1", "DNS:localhost")


def make_certificates(folder, names=DEFAULT_CERT_NAMES):
    """A throw-away CA and a server certificate for 127.0.0.1 and localhost,
    or for the given subject-alternative names only ("DNS:x", "IP:a.b.c.d").

    Returns (ca_file, cert_file, key_file). EC keys keep the start fast.
    """
    names = list(names)
    if not names or any(not (n.startswith("DNS:") or n.startswith("IP:")) or "," in n for n in names):
        raise ValueError("certificate names must be DNS:... or IP:... entries")
    common_name = names[0].split(":", 1)[1]
    ca_key = os.path.join(folder, "ca.key")
    ca_pem = os.path.join(folder, "ca.pem")
    srv_key = os.path.join(folder, "server.key")
    srv_csr = os.path.join(folder, "server.csr")
    srv_pem = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % ",".join(names))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *cmd: subprocess.run(["openssl"] + list(cmd), check=True,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=Seyvan peer test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", srv_key, "-out", srv_csr, "-subj", "/CN=" + common_name)
    run("x509", "-req", "-in", srv_csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", srv_pem, "-days", "2", "-extfile", ext)
    return ca_pem, srv_pem, srv_key


def sequence_pick(plan, hit):
    """A scripted entry is one answer, or a list answered in turn (the last repeats)."""
    if isinstance(plan, list):
        if not plan:
            return {}
        return plan[min(hit, len(plan)) - 1] if hit >= 1 else plan[0]
    return plan
