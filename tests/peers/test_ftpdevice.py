"""The Wi-Fi device peer: pyftpdlib answering the device's command sequence,
and the scripted server's protocol edge cases."""

import ftplib
import io
import json
import os
import socket
import subprocess
import tempfile
import unittest

from peer_testkit import PeerRun


def read_log(peer):
    with open(peer.info["log_file"]) as f:
        return [json.loads(line) for line in f]


class RawFtp:
    """A bare control connection, to see reply lines byte for byte."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("closed")
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\r\n")
        return line.decode()

    def cmd(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.line()

    def close(self):
        self.sock.close()


class DeviceMode(unittest.TestCase):
    def start(self, *args):
        peer = PeerRun("ftpdevice.py", list(args))
        self.addCleanup(peer.stop)
        return peer

    def curl(self, peer, *args, password=None):
        user = "Seyvan:" + (password or peer.info["password"])
        return subprocess.run(["curl", "-sS", "--user", user] + list(args), capture_output=True, timeout=20)

    def test_starts_and_stops_leaving_nothing(self):
        for how in ("stdin", "sigterm"):
            with self.subTest(how=how):
                peer = PeerRun("ftpdevice.py")
                root = peer.info["root"]
                self.assertTrue(os.path.isfile(os.path.join(root, "priv", "RegInfo.ini")))
                peer.stop(how)
                self.assertEqual(peer.proc.returncode, 0)
                self.assertFalse(peer.group_alive())
                self.assertFalse(os.path.exists(root))

    def test_device_command_sequence_with_curl(self):
        peer = self.start("--reginfo", "devid=DEV-42")
        port = peer.info["port"]
        # login as "Seyvan", PWD, SITE CALL PRIV, CWD <pwd>priv, fetch RegInfo.ini
        out = self.curl(peer, "--ftp-method", "singlecwd", "-Q", "SITE CALL PRIV",
                        "ftp://127.0.0.1:%d/priv/RegInfo.ini" % port)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("devid=DEV-42\r\n", out.stdout.decode())
        self.assertIn("product=", out.stdout.decode())
        log = read_log(peer)
        commands = [e["line"] for e in log if e["kind"] == "command"]
        self.assertEqual(commands[:5], ["USER Seyvan", "PASS " + peer.info["password"], "PWD",
                                        "SITE CALL PRIV", "CWD priv"])
        replies = {e["to"]: e["line"] for e in log if e["kind"] == "reply" and e["to"]}
        self.assertTrue(replies["SITE"].startswith("200"))
        self.assertTrue(replies["CWD"].startswith("250"))

    def test_private_folder_is_shut_without_site_call(self):
        peer = self.start()
        out = self.curl(peer, "ftp://127.0.0.1:%d/priv/RegInfo.ini" % peer.info["port"])
        self.assertNotEqual(out.returncode, 0)
        cwd = [e for e in read_log(peer) if e["kind"] == "reply" and e["to"] == "CWD"]
        self.assertTrue(cwd[-1]["line"].startswith("550"))

    def test_wrong_password_and_listing_and_upload(self):
        peer = self.start()
        port = peer.info["port"]
        bad = self.curl(peer, "ftp://127.0.0.1:%d/" % port, password="WRONG")
        self.assertEqual(bad.returncode, 67)  # login denied
        with tempfile.NamedTemporaryFile() as src:
            src.write(b"map bytes" * 1000)
            src.flush()
            up = self.curl(peer, "-T", src.name, "ftp://127.0.0.1:%d/Maps/new.map" % port)
            self.assertEqual(up.returncode, 0, up.stderr)
        with open(os.path.join(peer.info["root"], "Maps", "new.map"), "rb") as f:
            self.assertEqual(f.read(), b"map bytes" * 1000)
        listing = self.curl(peer, "ftp://127.0.0.1:%d/Maps/" % port)
        self.assertIn(b"new.map", listing.stdout)
        stor = [e for e in read_log(peer) if e["kind"] == "transfer" and e["receive"]]
        self.assertEqual(stor[-1]["bytes"], 9000)

    def test_allo_is_answered_exactly_200_ok(self):
        peer = self.start("--free-kb", "100")
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        self.assertTrue(raw.line().startswith("220"))
        self.assertTrue(raw.cmd("USER Seyvan").startswith("331"))
        self.assertTrue(raw.cmd("PASS " + peer.info["password"]).startswith("230"))
        self.assertEqual(raw.cmd("ALLO 5000"), "200 OK")
        self.assertEqual(raw.cmd("ALLO 100000"), "200 OK")
        self.assertTrue(raw.cmd("ALLO 101000").startswith("552"))
        self.assertTrue(raw.cmd("SITE CALL OTHER").startswith("501"))

    def test_site_call_can_be_refused(self):
        peer = self.start("--site-call-reply", "500 Unknown command.")
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", peer.info["port"], timeout=5)
        self.addCleanup(ftp.close)
        ftp.login("Seyvan", peer.info["password"])
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("SITE CALL PRIV")
        with self.assertRaises(ftplib.error_perm):
            ftp.cwd("/priv")


class ScriptedMode(unittest.TestCase):
    def start(self, script):
        peer = PeerRun("ftpdevice.py", ["--mode", "scripted", "--script-json", json.dumps(script)])
        self.addCleanup(peer.stop)
        return peer

    def test_starts_and_stops(self):
        peer = PeerRun("ftpdevice.py", ["--mode", "scripted"])
        peer.stop("sigterm")
        self.assertEqual(peer.proc.returncode, 0)  # ended by itself, not killed
        self.assertFalse(peer.group_alive())

    def test_greeting_starting_with_4_then_close(self):
        peer = self.start({"greeting": "421 Too many users."})
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        self.assertEqual(raw.line(), "421 Too many users.")
        with self.assertRaises(EOFError):
            raw.line()

    def test_multi_line_login_and_other_allo_replies(self):
        peer = self.start({"replies": {
            "PASS": ["230-Welcome", "230-to the device", "230 Logged in."],
            "ALLO": {"sequence": ["200 Command okay.", "202 Not needed.", "200 OK"]},
        }})
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        raw.line()
        raw.cmd("USER Seyvan")
        self.assertEqual(raw.cmd("PASS X"), "230-Welcome")
        self.assertEqual([raw.line(), raw.line()], ["230-to the device", "230 Logged in."])
        self.assertEqual([raw.cmd("ALLO 5000") for _ in range(4)],
                         ["200 Command okay.", "202 Not needed.", "200 OK", "200 OK"])

    def test_refused_rest_and_two_replies_to_abor(self):
        peer = self.start({
            "replies": {"REST": "502 REST not implemented.",
                        "ABOR": ["426 Transfer aborted.", "226 ABOR successful."]},
            "sized_files": {"/big.bin": 4 * 1024 * 1024},
            "chunk_delay_ms": 20,
        })
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", peer.info["port"], timeout=5)
        self.addCleanup(ftp.close)
        ftp.login("Seyvan", "x")
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("REST 1000")
        ftp.voidcmd("TYPE I")
        conn = ftp.transfercmd("RETR /big.bin")
        self.assertEqual(len(conn.recv(1024)) > 0, True)
        ftp.sock.sendall(b"ABOR\r\n")
        conn.close()
        self.assertEqual(ftp.getline(), "426 Transfer aborted.")
        self.assertEqual(ftp.getline(), "226 ABOR successful.")
        transfers = [e for e in read_log(peer) if e["kind"] == "transfer"]
        self.assertTrue(transfers and transfers[-1]["aborted"])
        self.assertLess(transfers[-1]["bytes"], 4 * 1024 * 1024)

    def test_default_transfers_resume_and_listing(self):
        peer = self.start({"files": {"/priv/RegInfo.ini": "devid=D1\r\nproduct=iPhone\r\n"}})
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", peer.info["port"], timeout=5)
        self.addCleanup(ftp.close)
        ftp.login("Seyvan", "x")
        self.assertEqual(ftp.pwd(), "/")
        ftp.cwd("/priv")
        chunks = []
        ftp.retrbinary("RETR RegInfo.ini", chunks.append, rest=6)
        self.assertEqual(b"".join(chunks), b"D1\r\nproduct=iPhone\r\n")
        self.assertEqual(ftp.size("RegInfo.ini"), 26)
        ftp.storbinary("STOR up.txt", io.BytesIO(b"uploaded"))
        self.assertEqual(sorted(ftp.nlst()), ["RegInfo.ini", "up.txt"])
        lines = []
        ftp.retrlines("LIST", lines.append)
        self.assertTrue(any(line.endswith(" RegInfo.ini") for line in lines), lines)
        self.assertTrue(ftp.sendcmd("ALLO 5000").startswith("200 OK"))

    def test_pasv_address_greeting_delay_transfer_replies_and_cut_retr(self):
        peer = self.start({
            "greeting_delay_ms": 50,
            "pasv_address": "127.0.0.2",
            "transfer_replies": {"STOR": "452 Insufficient storage."},
            "retr_cut_after": 1000,
            "sized_files": {"/big.bin": 5000},
        })
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        self.assertTrue(raw.line().startswith("220"))
        raw.cmd("USER Seyvan")
        raw.cmd("PASS x")
        pasv = raw.cmd("PASV")
        self.assertTrue(pasv.startswith("227 Entering Passive Mode (127,0,0,2,"), pasv)
        nums = pasv[pasv.index("(") + 1:pasv.index(")")].split(",")
        port = int(nums[4]) * 256 + int(nums[5])
        # Announced elsewhere, served on loopback.
        data = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.assertTrue(raw.cmd("RETR /big.bin").startswith("150"))
        got = b""
        while True:
            chunk = data.recv(65536)
            if not chunk:
                break
            got += chunk
        data.close()
        self.assertEqual(len(got), 1000)
        self.assertTrue(raw.line().startswith("426"))
        pasv = raw.cmd("PASV")
        nums = pasv[pasv.index("(") + 1:pasv.index(")")].split(",")
        data = socket.create_connection(("127.0.0.1", int(nums[4]) * 256 + int(nums[5])), timeout=5)
        self.assertTrue(raw.cmd("STOR /up.bin").startswith("150"))
        data.sendall(b"x" * 100)
        data.close()
        self.assertEqual(raw.line(), "452 Insufficient storage.")
        self.assertTrue(raw.cmd("SIZE /up.bin").startswith("550"))
        transfers = [e for e in read_log(peer) if e["kind"] == "transfer"]
        self.assertEqual([(t["cmd"], t["bytes"], t["completed"]) for t in transfers],
                         [("RETR", 1000, False), ("STOR", 100, True)])

    def test_reply_cut_short_by_closing(self):
        peer = self.start({"cut_replies": {"CWD": "250 Directory chan"}})
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        raw.line()
        with self.assertRaises(EOFError):
            raw.cmd("CWD /x")
        self.assertEqual(raw.buf, b"250 Directory chan")

    def test_connection_dropped_after_a_command(self):
        peer = self.start({"close_after": ["CWD"]})
        raw = RawFtp(peer.info["port"])
        self.addCleanup(raw.close)
        raw.line()
        self.assertTrue(raw.cmd("CWD /priv").startswith("250"))
        with self.assertRaises(EOFError):
            raw.line()


if __name__ == "__main__":
    unittest.main()
