#!/usr/bin/python3
"""The Wi-Fi device as an FTP server on loopback, in two modes.

device    pyftpdlib serving a device folder: user "Seyvan", the private folder
          "priv" (with "RegInfo.ini" and "gps.ini") opened by "SITE CALL PRIV",
          and "ALLO" answered "200 OK".
scripted  a small hand-written server whose replies come from a JSON script,
          for protocol edge cases: a '4' greeting, multi-line replies, other
          ALLO answers, a refused REST, two replies to ABOR, a dropped line,
          a reply cut short by the server closing.

Every command and every reply goes to a JSON-lines log; see README.md.
"""

import argparse
import hashlib
import json
import logging
import os
import socket
import sys
import threading
import time

import peer_common

DEVICE_USER = "Seyvan"
DEFAULT_PASSWORD = "SEYVANPEER"
PRIV = "priv"

DEFAULT_REGINFO = [
    ("devid", "PEERDEV0001"),
    ("version", "5.2.0"),
    ("os", "iOS"),
    ("product", "iPhone"),
    ("unittype", ""),
    ("cid", ""),
]
DEFAULT_GPS_INI = (
    "[Directorios]\r\n"
    "SpeedCams=/var/mobile/Containers/Data/Application/SEYVAN/Documents/Radars\r\n"
    "Data=/var/mobile/Containers/Data/Application/SEYVAN/Documents/Data\r\n"
    "Maps=/var/mobile/Containers/Data/Application/SEYVAN/Documents/Maps\r\n"
)


def write_device_layout(root, reginfo_overrides=(), gps_ini=None):
    """The device's folder as the device keeps it."""
    os.makedirs(os.path.join(root, PRIV), exist_ok=True)
    for folder in ("Maps", "Data", "Radars"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    values = dict(DEFAULT_REGINFO)
    order = [k for k, _ in DEFAULT_REGINFO]
    for k, v in reginfo_overrides:
        if k not in values:
            order.append(k)
        values[k] = v
    with open(os.path.join(root, PRIV, "RegInfo.ini"), "w", newline="") as f:
        f.write("".join("%s=%s\r\n" % (k, values[k]) for k in order))
    with open(os.path.join(root, PRIV, "gps.ini"), "w", newline="") as f:
        f.write(DEFAULT_GPS_INI if gps_ini is None else gps_ini)


class FtpLog:
    """Command and reply entries of every session, in one request log."""

    def __init__(self, log):
        self.log = log
        self._lock = threading.Lock()
        self._sessions = 0

    def new_session(self):
        with self._lock:
            self._sessions += 1
            return self._sessions

    def command(self, session, line):
        word = line.split(" ", 1)[0].upper()
        arg = line[len(word) + 1:] if " " in line else ""
        return self.log.add({"kind": "command", "session": session, "line": line,
                             "cmd": word, "arg": arg})

    def reply(self, session, to, line):
        return self.log.add({"kind": "reply", "session": session, "to": to, "line": line,
                             "code": line[:3]})

    def event(self, session, kind, **fields):
        entry = {"kind": kind, "session": session}
        entry.update(fields)
        return self.log.add(entry)


# --------------------------------------------------------------------------
# device mode: pyftpdlib
# --------------------------------------------------------------------------

def run_device(args, work, stop, ftplog):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    # A handler of our own keeps pyftpdlib from setting up its stderr logging.
    quiet = logging.getLogger("pyftpdlib")
    quiet.addHandler(logging.NullHandler())
    quiet.setLevel(logging.CRITICAL)
    quiet.propagate = False

    root = os.path.abspath(args.root) if args.root else work.join("device")
    if not args.root:
        overrides = [item.partition("=")[::2] for item in args.reginfo]
        gps_ini = None
        if args.gps_ini:
            with open(args.gps_ini, newline="") as f:
                gps_ini = f.read()
        write_device_layout(root, overrides, gps_ini)
    priv_root = os.path.realpath(os.path.join(root, PRIV))

    class DeviceFS(AbstractedFS):
        # The private folder stays shut until the session has sent "SITE CALL PRIV".
        def validpath(self, path):
            if not super().validpath(path):
                return False
            handler = self.cmd_channel
            if args.priv_open or getattr(handler, "priv_unlocked", False):
                return True
            real = os.path.realpath(path)
            return not (real == priv_root or real.startswith(priv_root + os.sep))

    class DeviceHandler(FTPHandler):
        proto_cmds = dict(FTPHandler.proto_cmds)
        proto_cmds["SITE CALL"] = dict(perm=None, auth=True, arg=True,
                                       help="Syntax: SITE CALL <SP> PRIV (open the private folder).")
        abstracted_fs = DeviceFS
        banner = args.banner
        priv_unlocked = False
        session = 0
        _peer_last_cmd = None

        def on_connect(self):
            self.session = ftplog.new_session()
            ftplog.event(self.session, "connect")

        def on_disconnect(self):
            ftplog.event(self.session, "disconnect")

        def pre_process_command(self, line, cmd, arg):
            ftplog.command(self.session, line)
            self._peer_last_cmd = cmd
            if not stop.count_request():
                self.respond("421 Request budget spent.")
                self.close_when_done()
                return
            return super().pre_process_command(line, cmd, arg)

        def push(self, data):
            # Every reply line, single or multi-line, leaves through here.
            for line in data.split("\r\n"):
                if line:
                    ftplog.reply(self.session, self._peer_last_cmd, line)
            return super().push(data)

        def ftp_SITE_CALL(self, line):
            if line.strip().upper() != "PRIV":
                return self.respond("501 Unknown CALL.")
            reply = args.site_call_reply
            if reply.startswith("2"):
                self.priv_unlocked = True
            self.respond(reply)

        def ftp_ALLO(self, line):
            try:
                wanted = int(line.strip())
            except ValueError:
                return self.respond("501 Bad ALLO argument.")
            if args.free_kb is not None and wanted > args.free_kb * 1000:
                return self.respond("552 Not enough free space.")
            self.respond(args.allo_reply)

        def log_transfer(self, cmd, filename, receive, completed, elapsed, bytes):
            ftplog.event(self.session, "transfer", cmd=cmd,
                         name=os.path.relpath(filename, root), receive=bool(receive),
                         completed=bool(completed), bytes=bytes)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    DeviceHandler.authorizer = authorizer
    DeviceHandler.timeout = 60
    server = FTPServer(("127.0.0.1", args.port), DeviceHandler)
    server.max_cons = 32
    port = server.socket.getsockname()[1]
    peer_common.announce({
        "peer": "ftpdevice", "mode": "device", "pid": os.getpid(), "port": port,
        "root": root, "user": args.user, "password": args.password,
        "workdir": work.path, "log_file": ftplog.log.path,
    })
    try:
        while not stop.should_stop():
            # One poll of the I/O loop at a time, so a stop is seen within 50 ms.
            server.ioloop.loop(0.05, blocking=False)
    finally:
        server.close_all()


# --------------------------------------------------------------------------
# scripted mode: a tiny FTP server driven by a JSON script
# --------------------------------------------------------------------------

def reply_lines(plan):
    """A scripted reply: one line, or a list of lines sent together."""
    if plan is None:
        return []
    if isinstance(plan, str):
        return [plan]
    return [str(x) for x in plan]


class ScriptedSession(threading.Thread):
    MAX_COMMANDS = 10000

    def __init__(self, server, conn):
        super().__init__(daemon=True, name="ftp-session")
        self.server = server
        self.script = server.script
        self.conn = conn
        self.session = server.ftplog.new_session()
        self.send_lock = threading.Lock()
        self.cwd = self.script.get("pwd", "/")
        self.rest = 0
        self.pasv = None
        self.port_target = None       # active mode: where to call the client
        self.transfer = None          # (thread, state dict)
        self.counts = {}
        self.buf = b""

    # --- control channel --------------------------------------------------
    def send(self, lines, to):
        with self.send_lock:
            for line in lines:
                self.server.ftplog.reply(self.session, to, line)
                try:
                    self.conn.sendall(line.encode("utf-8") + b"\r\n")
                except OSError:
                    return False
        return True

    def read_line(self):
        while b"\n" not in self.buf:
            try:
                chunk = self.conn.recv(4096)
            except socket.timeout:
                if self.server.stop.should_stop():
                    return None
                continue
            except OSError:
                return None
            if not chunk:
                return None
            self.buf += chunk
            if len(self.buf) > 65536:
                return None
        line, _, self.buf = self.buf.partition(b"\n")
        return line.rstrip(b"\r").decode("utf-8", "replace")

    def scripted(self, cmd, arg):
        """The script's reply for this command, or None for the default."""
        replies = self.script.get("replies", {})
        word2 = (cmd + " " + arg.split(" ", 1)[0].upper()) if arg else cmd
        for key in (word2, cmd):
            if key in replies:
                plan = replies[key]
                n = self.counts.get(key, 0) + 1
                self.counts[key] = n
                if isinstance(plan, dict) and "sequence" in plan:
                    seq = plan["sequence"]
                    plan = seq[min(n, len(seq)) - 1] if seq else None
                return key, plan
        return None, None

    def run(self):
        self.conn.settimeout(0.1)
        self.server.ftplog.event(self.session, "connect")
        try:
            delay = self.script.get("greeting_delay_ms")
            if delay:
                self.server.stop.event.wait(float(delay) / 1000.0)
            greeting = reply_lines(self.script.get("greeting", "220 Seyvan scripted FTP ready."))
            self.send(greeting, None)
            if greeting and not greeting[-1].startswith("2") and not self.script.get("keep_open_after_greeting"):
                return
            for _ in range(self.MAX_COMMANDS):
                line = self.read_line()
                if line is None:
                    break
                self.server.ftplog.command(self.session, line)
                if not self.server.stop.count_request():
                    self.send(["421 Request budget spent."], None)
                    break
                cmd = line.split(" ", 1)[0].upper()
                arg = line[len(cmd) + 1:] if " " in line else ""
                delay = self.script.get("reply_delay_ms", {}).get(cmd)
                if delay:
                    self.server.stop.event.wait(float(delay) / 1000.0)
                endless = self.script.get("endless_replies", {}).get(cmd)
                if endless is not None:
                    # One continuation line after another, never the closing one.
                    self.send_forever(cmd, lambda n: (str(endless) + " %d\r\n" % n).encode("utf-8"),
                                      float(self.script.get("endless_interval_ms", 5)) / 1000.0)
                    break
                trickle = self.script.get("trickle_replies", {}).get(cmd)
                if trickle is not None:
                    # The reply a byte at a time, then more bytes of a line that never ends.
                    text = str(trickle).encode("utf-8")
                    self.send_forever(cmd, lambda n: text[n:n + 1] if n < len(text) else b"x",
                                      float(self.script.get("trickle_ms", 50)) / 1000.0)
                    break
                cut = self.script.get("cut_replies", {}).get(cmd)
                if cut is not None:
                    # The reply's text without its line end, then the line closes.
                    self.server.ftplog.reply(self.session, cmd, cut)
                    try:
                        self.conn.sendall(str(cut).encode("utf-8"))
                    except OSError:
                        pass
                    break
                key, plan = self.scripted(cmd, arg)
                if key is not None:
                    if cmd == "ABOR":
                        self.abort_transfer()
                    if cmd == "REST" and plan and str(reply_lines(plan)[-1]).startswith("3"):
                        self.rest = int(arg or 0)
                    self.send(reply_lines(plan), cmd)
                else:
                    if not self.default(cmd, arg):
                        break
                if cmd in self.script.get("close_after", []):
                    break
                if cmd == "QUIT":
                    break
        finally:
            self.abort_transfer(quiet=True)
            self.close_pasv()
            try:
                self.conn.close()
            except OSError:
                pass
            self.server.ftplog.event(self.session, "disconnect")

    def send_forever(self, cmd, piece, interval):
        """Sends piece(0), piece(1)... until the client goes or the peer stops."""
        self.server.ftplog.reply(self.session, cmd, "(endless)")
        n = 0
        end = time.monotonic() + float(self.script.get("forever_max_ms", 15000)) / 1000.0
        while not self.server.stop.should_stop() and time.monotonic() < end:
            try:
                self.conn.sendall(piece(n))
            except OSError:
                return
            n += 1
            if interval:
                self.server.stop.event.wait(interval)

    # --- default behaviour ------------------------------------------------
    def files(self):
        return self.server.files

    def path_of(self, arg):
        if arg.startswith("/"):
            return os.path.normpath(arg)
        return os.path.normpath(os.path.join(self.cwd, arg)) if arg else self.cwd

    def default(self, cmd, arg):
        s = lambda *lines: self.send(list(lines), cmd)
        if cmd == "USER":
            return s("331 Password required.")
        if cmd == "PASS":
            want = self.script.get("password")
            if want is not None and arg != want:
                return s("530 Login incorrect.")
            return s("230 Logged in.")
        if cmd == "PWD":
            return s('257 "%s" is the current directory.' % self.cwd)
        if cmd == "CWD":
            self.cwd = self.path_of(arg or "/")
            return s("250 Directory changed.")
        if cmd in ("TYPE", "MODE", "STRU"):
            return s("200 Type set.")
        if cmd == "NOOP":
            return s("200 NOOP ok.")
        if cmd == "ALLO":
            return s("200 OK")
        if cmd == "SITE":
            return s("200 OK")
        if cmd == "REST":
            try:
                self.rest = int(arg)
            except ValueError:
                return s("501 Bad REST argument.")
            return s("350 Restarting at %d." % self.rest)
        if cmd == "PORT":
            # Active mode: the server calls the client, from "port_from" when scripted.
            try:
                n = [int(x) for x in arg.split(",")]
                if len(n) != 6:
                    raise ValueError
            except ValueError:
                return s("501 Bad PORT argument.")
            self.close_pasv()
            self.port_target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
            return s("200 PORT command successful.")
        if cmd == "PASV":
            self.close_pasv()
            self.port_target = None
            lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            lst.settimeout(10)
            self.pasv = lst
            port = lst.getsockname()[1]
            # The announced address may differ from where the server listens.
            shown = str(self.script.get("pasv_address", "127.0.0.1")).replace(".", ",")
            return s("227 Entering Passive Mode (%s,%d,%d)." % (shown, port >> 8, port & 0xFF))
        if cmd == "SIZE":
            data = self.files().get(self.path_of(arg))
            return s("213 %d" % len(data)) if data is not None else s("550 No such file.")
        if cmd == "MDTM":
            data = self.files().get(self.path_of(arg))
            return s("213 20240102030405") if data is not None else s("550 No such file.")
        if cmd == "DELE":
            return s("250 Deleted.") if self.files().pop(self.path_of(arg), None) is not None \
                else s("550 No such file.")
        if cmd == "MKD":
            return s('257 "%s" created.' % self.path_of(arg))
        if cmd == "RMD":
            return s("250 Removed.")
        if cmd in ("RETR", "LIST", "NLST", "STOR"):
            return self.start_transfer(cmd, arg)
        if cmd == "ABOR":
            if self.abort_transfer():
                return s("426 Transfer aborted.", "226 ABOR successful.")
            return s("225 No transfer to abort.")
        if cmd == "QUIT":
            s("221 Goodbye.")
            return False
        return s("502 Command not implemented.")

    # --- data channel -----------------------------------------------------
    def close_pasv(self):
        if self.pasv is not None:
            try:
                self.pasv.close()
            except OSError:
                pass
            self.pasv = None

    def listing(self, names_only=False):
        text = self.script.get("listing")
        if text is not None:
            return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")
        out = []
        prefix = self.cwd.rstrip("/") + "/"
        for path, data in sorted(self.files().items()):
            if path.startswith(prefix) and "/" not in path[len(prefix):]:
                name = path[len(prefix):]
                if names_only:
                    out.append(name)
                    continue
                out.append("-rw-r--r--   1 seyvan   seyvan   %12d Jan 02 03:04 %s" % (len(data), name))
        return ("\r\n".join(out) + ("\r\n" if out else "")).encode("utf-8")

    def start_transfer(self, cmd, arg):
        if self.pasv is None and self.port_target is None:
            return self.send(["425 Use PASV first."], cmd)
        if cmd == "RETR":
            data = self.files().get(self.path_of(arg))
            if data is None:
                self.close_pasv()
                return self.send(["550 No such file."], cmd)
            data = data[self.rest:]
            cut = self.script.get("retr_cut_after")
            if cut is not None:
                data = (data[:int(cut)], True)
        elif cmd in ("LIST", "NLST"):
            data = self.listing(names_only=(cmd == "NLST"))
        else:
            data = None
        self.rest = 0
        lst, self.pasv = self.pasv, None
        target, self.port_target = self.port_target, None
        if lst is None:
            lst = ActiveCaller(target, self.script.get("port_from"))
        state = {"aborted": False, "done": threading.Event(), "conn": None, "listener": lst}
        t = threading.Thread(target=self.transfer_body, args=(cmd, arg, lst, data, state), daemon=True)
        self.transfer = (t, state)
        t.start()
        return True

    def transfer_body(self, cmd, arg, lst, data, state):
        cut = False
        if isinstance(data, tuple):
            data, cut = data
        sent = 0
        received = bytearray()
        completed = False
        try:
            try:
                conn, _ = lst.accept()
            except OSError:
                self.send(["425 Can't open data connection."], cmd)
                return
            finally:
                lst.close()
            state["conn"] = conn
            conn.settimeout(10)
            self.send(["150 Opening data connection."], cmd)
            chunk_delay = float(self.script.get("chunk_delay_ms", 0)) / 1000.0
            trickle = float(self.script.get("retr_trickle_ms", 0)) / 1000.0
            step = 1 if trickle and cmd == "RETR" else 8192
            if trickle and cmd == "RETR":
                chunk_delay = trickle
            try:
                if data is not None and cmd in ("LIST", "NLST") and self.script.get("listing_forever"):
                    # The listing, then line after line (every listing_interval_ms), never closed.
                    conn.sendall(data)
                    sent = len(data)
                    pause = float(self.script.get("listing_interval_ms", 0)) / 1000.0
                    line = ("-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 more%08d.map\r\n")
                    n = 0
                    end = time.monotonic() + float(self.script.get("forever_max_ms", 15000)) / 1000.0
                    while not state["aborted"] and not self.server.stop.should_stop() and time.monotonic() < end:
                        block = "".join(line % (n + i) for i in range(1 if pause else 64)).encode()
                        conn.sendall(block)
                        sent += len(block)
                        n += 1 if pause else 64
                        if pause and state["done"].wait(pause):
                            break
                elif data is not None and cmd == "RETR" and self.script.get("retr_forever"):
                    # The file, then more bytes as fast as they go, never closed: what
                    # a device sends beyond its own SIZE.
                    conn.sendall(data)
                    sent = len(data)
                    block = b"\0" * 65536
                    end = time.monotonic() + float(self.script.get("forever_max_ms", 15000)) / 1000.0
                    while not state["aborted"] and not self.server.stop.should_stop() and time.monotonic() < end:
                        conn.sendall(block)
                        sent += len(block)
                    completed = not state["aborted"]
                elif data is not None and cmd in ("LIST", "NLST") and self.script.get("listing_hold_open"):
                    # The listing, then silence on a data connection that stays open.
                    conn.sendall(data)
                    sent = len(data)
                    while not state["aborted"] and not state["done"].wait(0.05) and not self.server.stop.should_stop():
                        pass
                elif data is not None:
                    while sent < len(data) and not state["aborted"]:
                        block = data[sent:sent + step]
                        conn.sendall(block)
                        sent += len(block)
                        # An ABOR or a stop ends the pause at once.
                        if chunk_delay and (state["done"].wait(chunk_delay) or self.server.stop.should_stop()):
                            break
                    completed = sent == len(data) and not cut
                else:
                    while not state["aborted"] and len(received) < 512 * 1024 * 1024:
                        block = conn.recv(65536)
                        if not block:
                            completed = True
                            break
                        received += block
            except OSError:
                pass
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()
            if not completed and not state["aborted"]:
                # The client may be sending ABOR right now; let it win.
                state["done"].wait(0.3)
            if state["aborted"]:
                return
            stored = reply_lines(self.script.get("transfer_replies", {}).get(cmd, "226"))
            if cmd == "STOR" and completed and stored and stored[-1].startswith("2"):
                self.files()[self.path_of(arg)] = bytes(received)
            if completed:
                final = reply_lines(self.script.get("transfer_replies", {}).get(cmd, "226 Transfer complete."))
            else:
                final = ["426 Connection closed; transfer aborted."]
            self.send(final, cmd)
        finally:
            info = {"cmd": cmd, "name": arg, "bytes": sent if data is not None else len(received),
                    "completed": completed, "aborted": state["aborted"]}
            if data is None:
                info["md5"] = hashlib.md5(bytes(received)).hexdigest().upper()
            self.server.ftplog.event(self.session, "transfer", **info)

    def abort_transfer(self, quiet=False):
        """Stops a running transfer; True when one was running."""
        if self.transfer is None:
            return False
        t, state = self.transfer
        self.transfer = None
        if not t.is_alive():
            return False
        state["aborted"] = True
        state["done"].set()
        try:
            state["listener"].close()   # a transfer still waiting for its data connection
        except OSError:
            pass
        conn = state.get("conn")
        if conn is not None:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        t.join(2)
        return True


class ActiveCaller:
    """Stands where a PASV listener stands: accept() calls the client instead."""

    def __init__(self, target, source):
        self.target = target
        self.source = source
        self.sock = None

    def accept(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock = sock
        if self.source:
            sock.bind((str(self.source), 0))
        sock.settimeout(10)
        sock.connect(self.target)
        return sock, self.target

    def close(self):
        pass


class ScriptedServer:
    def __init__(self, script, ftplog, stop, port):
        self.script = script
        self.ftplog = ftplog
        self.stop = stop
        self.files = {os.path.normpath(k): v.encode("utf-8") if isinstance(v, str) else bytes(v)
                      for k, v in script.get("files", {}).items()}
        for k, size in script.get("sized_files", {}).items():
            self.files[os.path.normpath(k)] = bytes((i * 13 + 5) & 0xFF for i in range(int(size)))
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(8)
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]

    def serve(self):
        sessions = []
        try:
            while not self.stop.should_stop():
                try:
                    conn, _ = self.sock.accept()
                except socket.timeout:
                    continue
                except OSError:
                    break
                sess = ScriptedSession(self, conn)
                sess.start()
                sessions.append(sess)
                sessions = [x for x in sessions if x.is_alive()]
                if len(sessions) > 64:
                    break
        finally:
            self.sock.close()
            for sess in sessions:
                try:
                    sess.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            for sess in sessions:
                sess.join(1)


def run_scripted(args, work, stop, ftplog):
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    elif args.script_json:
        script = json.loads(args.script_json)
    server = ScriptedServer(script, ftplog, stop, args.port)
    peer_common.announce({
        "peer": "ftpdevice", "mode": "scripted", "pid": os.getpid(), "port": server.port,
        "workdir": work.path, "log_file": ftplog.log.path,
    })
    server.serve()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Wi-Fi device FTP peer.")
    ap.add_argument("--mode", choices=("device", "scripted"), default="device")
    ap.add_argument("--port", type=int, default=0, help="port to bind (default: a free one)")
    ap.add_argument("--user", default=DEVICE_USER)
    ap.add_argument("--password", default=DEFAULT_PASSWORD)
    ap.add_argument("--root", help="serve this device folder as it is (default: a made one)")
    ap.add_argument("--reginfo", action="append", default=[], metavar="KEY=VALUE",
                    help="a RegInfo.ini value of the made device folder")
    ap.add_argument("--gps-ini", help="file whose text becomes the made device's gps.ini")
    ap.add_argument("--banner", default="Seyvan device FTP ready.")
    ap.add_argument("--site-call-reply", default="200 OK", help='reply to "SITE CALL PRIV"')
    ap.add_argument("--allo-reply", default="200 OK", help='reply to "ALLO" within the free space')
    ap.add_argument("--free-kb", type=int, help="free space; a larger ALLO gets 552")
    ap.add_argument("--priv-open", action="store_true", help="private folder open without SITE CALL")
    ap.add_argument("--script", help="scripted mode: JSON script file")
    ap.add_argument("--script-json", help="scripted mode: JSON script text")
    peer_common.add_common_args(ap)
    args = ap.parse_args(argv)

    stop = peer_common.StopSignal(args.max_seconds, args.max_requests, not args.no_stdin_watch)
    work = peer_common.WorkDir(args.workdir, prefix="seyvan-ftpdevice-")
    try:
        ftplog = FtpLog(peer_common.RequestLog(work.join("ftp.jsonl")))
        if args.mode == "device":
            run_device(args, work, stop, ftplog)
        else:
            run_scripted(args, work, stop, ftplog)
    finally:
        work.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
