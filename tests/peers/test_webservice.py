"""The web-service stand-in answering over verified HTTPS, scripted per test,
with its request log, served files, captured uploads and statistics sink."""

import base64
import hashlib
import http.client
import json
import os
import ssl
import subprocess
import time
import unittest
import urllib.parse
import urllib.request
import zipfile
import io

import peer_crypto as pc
from peer_testkit import PeerRun, TEST_KEY

TAIL = "&version=9.4&Device_product=Downloader&ptf=windows&lang=es&devid=PC-1&A1B2C3"


def pattern(size, seed=0):
    """The served bytes of a scripted file of that size and seed, made here on their own."""
    block = bytes((i * 31 + seed * 7 + 11) & 0xFF for i in range(256))
    return (block * (size // 256 + 1))[:size]


def installer_url(peer, query, method="TwoFish"):
    return "%s/installwizard/index.php?par=%s" % (peer.info["base_url"], pc.seal(method, TEST_KEY, query))


class WebServicePeer(unittest.TestCase):
    def start(self, script=None, extra_args=(), **kw):
        args = ["--script-json", json.dumps(script)] if script is not None else []
        peer = PeerRun("webservice.py", args + list(extra_args), **kw)
        self.addCleanup(peer.stop)
        return peer

    def get(self, peer, url, verify=True):
        ctx = ssl.create_default_context(cafile=peer.info["ca_file"]) if verify else None
        try:
            with urllib.request.urlopen(url, context=ctx, timeout=10) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def control(self, peer, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", peer.info["control_port"], timeout=10)
        conn.request(method, path, body=None if body is None else json.dumps(body))
        resp = conn.getresponse()
        data = json.loads(resp.read() or b"null")
        conn.close()
        return resp.status, data

    def log(self, peer, kind=None):
        _, data = self.control(peer, "GET", "/log" + ("?kind=" + kind if kind else ""))
        return data["entries"]

    def open_answer(self, body):
        opened = pc.open_sealed("TwoFish", TEST_KEY, body.decode())
        self.assertEqual(opened.problems, [])
        return json.loads(opened.text)

    # ------------------------------------------------------------------
    def test_starts_and_stops_leaving_nothing(self):
        for how in ("stdin", "sigterm"):
            with self.subTest(how=how):
                peer = PeerRun("webservice.py")
                workdir = peer.info["workdir"]
                self.assertTrue(os.path.exists(peer.info["ca_file"]))
                peer.stop(how)
                self.assertEqual(peer.proc.returncode, 0)
                self.assertFalse(peer.group_alive())
                self.assertFalse(os.path.exists(workdir))

    def test_default_login_answer_and_decoded_request_log(self):
        peer = self.start()
        query = "func=LOGINCHECK&Token=&sessionId=&usr=a@b.c&pwd=secret" + TAIL
        status, body = self.get(peer, installer_url(peer, query))
        self.assertEqual(status, 200)
        answer = self.open_answer(body)
        self.assertIs(answer["loginOK"], True)
        self.assertTrue(answer["SessionId"])
        entry = self.log(peer, "func")[-1]
        self.assertEqual(entry["func"], "LOGINCHECK")
        self.assertEqual(entry["problems"], [])
        self.assertEqual(entry["query_plain"], query)
        self.assertEqual(entry["query"]["usr"], "a@b.c")
        self.assertEqual(entry["query"]["pwd"], "secret")
        self.assertEqual(entry["query_items"][-1], [None, "A1B2C3"])
        self.assertIsInstance(entry["time"], float)
        # the same entry is in the JSON-lines log file, its secrets masked
        with open(peer.info["log_file"]) as f:
            kept = json.loads(f.readlines()[-1])
        self.assertEqual(kept["seq"], entry["seq"])
        self.assertEqual(kept["query_plain"], query.replace("usr=a@b.c&pwd=secret", "usr=***&pwd=***"))

    def test_log_file_keeps_no_secret_of_the_user(self):
        """The log file (0600) has the user's login, password, token and
        session masked, in the plain query, its items and its map alike;
        empty values and everything else stay as sent. The log served on
        the control port keeps them whole."""
        peer = self.start()
        secrets = ["u%2Bs@x.test", "u+s@x.test", "pa%26ss+word", "pa&ss word", "TOK-77", "SES-88"]
        queries = [
            "func=LOGINCHECK&Token=&sessionId=&usr=u%2Bs@x.test&pwd=pa%26ss+word" + TAIL,
            "func=PRODUCTSTOINSTALL&sessionId=SES-88&Token=TOK-77" + TAIL,
            "func=LOGINCHECK&Token=TOK-77&sessionId=SES-88&usr=u%2Bs@x.test&pwd=pa%26ss+word" + TAIL,
        ]
        for query in queries:
            self.assertEqual(self.get(peer, installer_url(peer, query))[0], 200)
        served = self.log(peer, "func")
        self.assertEqual([e["query_plain"] for e in served], queries)
        self.assertEqual(served[2]["query"]["pwd"], "pa&ss word")
        mode = os.stat(peer.info["log_file"]).st_mode & 0o777
        self.assertEqual(mode, 0o600)
        with open(peer.info["log_file"], encoding="utf-8") as f:
            text = f.read()
        for secret in secrets:
            self.assertNotIn(secret, text)
            self.assertNotIn(json.dumps(secret)[1:-1], text)
        kept = [json.loads(line) for line in text.splitlines()]
        self.assertEqual(len(kept), 3)
        self.assertEqual(kept[0]["query_plain"],
                         "func=LOGINCHECK&Token=&sessionId=&usr=***&pwd=***" + TAIL)
        self.assertEqual(kept[1]["query_plain"], "func=PRODUCTSTOINSTALL&sessionId=***&Token=***" + TAIL)
        self.assertEqual(kept[2]["query"]["Token"], "***")
        self.assertEqual(kept[2]["query"]["devid"], "PC-1")
        self.assertEqual(kept[0]["query"]["Token"], "")
        self.assertEqual(kept[0]["query_items"][1:5],
                         [["Token", ""], ["sessionId", ""], ["usr", "***"], ["pwd", "***"]])
        self.assertEqual(kept[0]["query_items"][-1], [None, "A1B2C3"])
        self.assertEqual([e["problems"] for e in kept], [[], [], []])
        # A log emptied through the control port stays the owner's alone.
        os.chmod(peer.info["log_file"], 0o644)
        self.control(peer, "POST", "/reset")
        self.assertEqual(os.stat(peer.info["log_file"]).st_mode & 0o777, 0o600)

    def test_query_values_are_form_decoded(self):
        peer = self.start()
        query = "func=LOGINCHECK&Token=t%2Bk&sessionId=&usr=a+b@c.d&pwd=p%26w%3Dd%25%20x%23" + TAIL
        self.get(peer, installer_url(peer, query))
        entry = self.log(peer, "func")[-1]
        self.assertEqual(entry["problems"], [])
        self.assertEqual(entry["query_plain"], query)
        self.assertEqual(entry["query"]["pwd"], "p&w=d% x#")
        self.assertEqual(entry["query"]["Token"], "t+k")
        self.assertEqual(entry["query"]["usr"], "a b@c.d")
        self.assertEqual(entry["query"]["devid"], "PC-1")

    def test_request_shape_faults_are_reported(self):
        peer = self.start()
        cases = [
            ("func=PRODUCTSTOINSTALL&Token=t&sessionId=s" + TAIL, "parameters"),
            ("func=VERSIONUPDATE" + TAIL.replace("&A1B2C3", "&a1b2c3"), "0-9A-V"),
            ("func=VERSIONUPDATE" + TAIL.replace("&A1B2C3", ""), "items after func"),
            ("usr=x" + TAIL, "func="),
        ]
        for query, problem in cases:
            with self.subTest(problem=problem):
                self.get(peer, installer_url(peer, query))
                entry = self.log(peer, "func")[-1]
                self.assertTrue(any(problem in p for p in entry["problems"]), entry["problems"])
        # a sealing fault: lower-case hex
        url = "%s/installwizard/index.php?par=%s" % (
            peer.info["base_url"], pc.seal("TwoFish", TEST_KEY, "func=VERSIONUPDATE" + TAIL).lower())
        self.get(peer, url)
        self.assertTrue(any("lower-case" in p for p in self.log(peer, "func")[-1]["problems"]))

    def test_scripted_answers_in_turn(self):
        script = {"answers": {"PRODUCTSTOINSTALL": [
            {"status": 500},
            {"raw": ""},
            {"raw": "XYZ not hex"},
            {"sealed_text": "ERROR 2526 session expired"},
            {"json": {"sessionOK": True, "Products": [{"Id": 7, "Url": "{files}map 1.zip",
                                                      "Md5": "{md5:map 1.zip}", "Size": "{size:map 1.zip}"}]}},
        ]}, "files": {"map 1.zip": {"content": "MAPDATA"}}}
        peer = self.start(script)
        url = installer_url(peer, "func=PRODUCTSTOINSTALL&sessionId=s&Token=t" + TAIL)
        self.assertEqual(self.get(peer, url), (500, b""))
        self.assertEqual(self.get(peer, url), (200, b""))
        self.assertEqual(self.get(peer, url), (200, b"XYZ not hex"))
        _, body = self.get(peer, url)
        self.assertEqual(pc.open_sealed("TwoFish", TEST_KEY, body.decode()).text, b"ERROR 2526 session expired")
        for _ in range(2):  # the last answer repeats
            _, body = self.get(peer, url)
            product = self.open_answer(body)["Products"][0]
            self.assertEqual(product["Url"], peer.info["base_url"] + "/files/map 1.zip")
            self.assertEqual(product["Md5"], hashlib.md5(b"MAPDATA").hexdigest().upper())
            self.assertEqual(product["Size"], 7)
        self.assertEqual([e["hit"] for e in self.log(peer, "func")], [1, 2, 3, 4, 5, 6])

    def test_delay_and_dropped_connection(self):
        peer = self.start({"answers": {"LOGINCHECK": [{"delay_ms": 300}, {"close": True}]}})
        url = installer_url(peer, "func=LOGINCHECK&Token=&sessionId=&usr=u&pwd=p" + TAIL)
        t0 = time.monotonic()
        status, _ = self.get(peer, url)
        self.assertEqual(status, 200)
        self.assertGreaterEqual(time.monotonic() - t0, 0.3)
        with self.assertRaises((http.client.HTTPException, ConnectionError, urllib.error.URLError)):
            self.get(peer, url)

    def test_served_files_errors_truncation_and_hits(self):
        peer = self.start({"files": {
            "big.bin": {"size": 300000},
            "flaky.bin": [{"status": 500}, {"status": 404}, {"content": "fine"}],
            "cut.bin": {"size": 100000, "truncate": 1000},
        }})
        base = peer.info["base_url"] + "/files/"
        status, data = self.get(peer, base + "big.bin")
        self.assertEqual((status, len(data)), (200, 300000))
        self.assertEqual([self.get(peer, base + "flaky.bin")[0] for _ in range(3)], [500, 404, 200])
        self.assertEqual(self.get(peer, base + "missing.bin")[0], 404)
        with self.assertRaises(http.client.IncompleteRead):
            self.get(peer, base + "cut.bin")
        _, hits = self.control(peer, "GET", "/hits")
        self.assertEqual(hits["file:flaky.bin"], 3)
        self.assertEqual(hits["file:big.bin"], 1)
        cut = [e for e in self.log(peer, "file") if e["name"] == "cut.bin"][0]
        self.assertEqual(cut["bytes_sent"], 1000)

    def raw_exchange(self, port, path):
        """One plain-HTTP GET on a raw socket: (header text, body bytes) as read until close."""
        import socket
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        return head.decode("latin-1"), body

    def test_plain_http_files_and_answers_without_length(self):
        peer = self.start({"files": {"plain.bin": {"size": 70000},
                                     "open.bin": {"size": 70000, "seed": 3, "no_length": True}},
                           "stats": {"raw": "no length here", "no_length": True}})
        port = peer.info["stats_port"]
        cases = [
            ("/files/plain.bin", True, pattern(70000)),
            ("/files/open.bin", False, pattern(70000, 3)),
            ("/middleware/StatusInformation/index.php?par=x", False, b"no length here"),
        ]
        for path, with_length, expected in cases:
            with self.subTest(path=path):
                head, body = self.raw_exchange(port, path)
                self.assertTrue(head.startswith("HTTP/1.1 200"), head)
                self.assertEqual("Content-Length: %d" % len(expected) in head, with_length, head)
                self.assertIn("Connection: close", head)
                self.assertEqual(body, expected)
        files = self.log(peer, "file")
        self.assertEqual([(e["server"], e["name"]) for e in files], [("stats", "plain.bin"), ("stats", "open.bin")])

    def test_curl_verifies_the_certificate_and_fetches_the_setup(self):
        peer = self.start({"setup": {"version": 950, "size": 5000}})
        status, body = self.get(peer, installer_url(peer, "func=VERSIONUPDATE" + TAIL))
        offer = self.open_answer(body)
        self.assertEqual(offer["version"], 950)
        self.assertEqual(offer["Size"], 5000)
        self.assertTrue(offer["Url"].endswith("/files/setup_SeyvanDownloader.exe"))
        out = subprocess.run(["curl", "-sS", "--fail", "--cacert", peer.info["ca_file"], offer["Url"]],
                             capture_output=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(hashlib.md5(out.stdout).hexdigest().upper(), offer["hash_md5"])
        # without the test CA the handshake fails and the peer logs it
        bad = subprocess.run(["curl", "-sS", "--fail", offer["Url"]], capture_output=True, timeout=20)
        self.assertEqual(bad.returncode, 60)
        for _ in range(50):
            if self.log(peer, "connection_error"):
                break
            time.sleep(0.02)
        self.assertTrue(self.log(peer, "connection_error"))

    def test_certificate_for_other_names_only(self):
        peer = self.start({"files": {"a.bin": {"size": 10}}}, extra_args=["--cert-names", "DNS:other.test,DNS:x.test"])
        url = peer.info["base_url"] + "/files/a.bin"
        # the CA is trusted, but the certificate does not name 127.0.0.1
        bad = subprocess.run(["curl", "-sS", "--fail", "--cacert", peer.info["ca_file"], url],
                             capture_output=True, timeout=20)
        self.assertEqual(bad.returncode, 60, bad.stderr)
        with open(os.path.join(peer.info["workdir"], "server.pem")) as f:
            pem = f.read()
        text = subprocess.run(["openssl", "x509", "-noout", "-text"], input=pem, capture_output=True,
                              text=True, timeout=20).stdout
        self.assertIn("DNS:other.test, DNS:x.test", text)
        self.assertNotIn("127.0.0.1", text)

    def test_range_only_when_scripted(self):
        peer = self.start({"files": {"r.bin": {"content": "0123456789", "ranges": True},
                                     "n.bin": {"content": "0123456789"}}})
        for name, status, body in (("r.bin", 206, b"6789"), ("n.bin", 200, b"0123456789")):
            req = urllib.request.Request(peer.info["base_url"] + "/files/" + name, headers={"Range": "bytes=6-"})
            ctx = ssl.create_default_context(cafile=peer.info["ca_file"])
            with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
                self.assertEqual((r.status, r.read()), (status, body))
                if status == 206:
                    self.assertEqual(r.headers["Content-Range"], "bytes 6-9/10")
        self.assertEqual([e["range"] for e in self.log(peer, "file")], ["bytes=6-", "bytes=6-"])

    def test_head_of_a_served_file(self):
        peer = self.start({"files": {"a.bin": {"size": 1234}}})
        out = subprocess.run(["curl", "-sS", "-I", "--cacert", peer.info["ca_file"],
                              peer.info["base_url"] + "/files/a.bin"], capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Content-Length: 1234", out.stdout)
        self.assertEqual(self.log(peer, "file")[-1]["method"], "HEAD")

    def test_upload_bare_report_and_framed_form(self):
        peer = self.start({"upload": [{"raw": "received"}, {"status": 500}]})
        zip_buf = io.BytesIO()
        with zipfile.ZipFile(zip_buf, "w") as z:
            z.writestr("orvela.log", "log line\r\n")
        report = {"EMail": {"To": {"app": "Downloader", "ver": "_9.4", "err": "_0_73001"},
                            "subject": "Seyvan Downloader Support: a@b.c", "body": "Error:\r\n",
                            "provider": "Orvela",
                            "attachments": [{"zip_namefile": "orvelalogs.zip",
                                             "zip_file": zip_buf.getvalue().hex().upper()}]}}
        body = json.dumps(report, separators=(",", ":")).encode()
        boundary = "MULTI-PARTS-FORM-DATA-BOUNDARY-PAOSODI"
        url = peer.info["base_url"] + "/installwizard/enviaemail.php"
        ctx = ssl.create_default_context(cafile=peer.info["ca_file"])
        headers = {"Content-Type": "multipart/form-data; boundary=" + boundary, "Expect": ""}
        req = urllib.request.Request(url, data=body, headers=headers, method="POST")
        with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
            self.assertEqual(r.read(), b"received")
        entry = self.log(peer, "upload")[-1]
        self.assertFalse(entry["framed"])
        self.assertEqual(entry["problems"], [])
        self.assertEqual(entry["report"]["subject"], "Seyvan Downloader Support: a@b.c")
        att = entry["report"]["attachments"][0]
        self.assertEqual(att["hex_chars"], 2 * len(zip_buf.getvalue()))
        self.assertEqual(att["zip_names"], ["orvela.log"])
        with open(entry["body_path"], "rb") as f:
            self.assertEqual(f.read(), body)

        framed = (b"\r\n--" + boundary.encode() + b"\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                  b"--" + boundary.encode() + b"\r\nContent-Disposition: form-data; name=\"file\"; "
                  b"filename=\"r.json\"\r\nContent-Type: application/octet-stream\r\n\r\n" + body +
                  b"\r\n--" + boundary.encode() + b"--\r\n")
        req = urllib.request.Request(url, data=framed, headers=headers, method="POST")
        with self.assertRaises(urllib.error.HTTPError) as cm:
            urllib.request.urlopen(req, context=ctx, timeout=10)
        self.assertEqual(cm.exception.code, 500)
        entry = self.log(peer, "upload")[-1]
        self.assertTrue(entry["framed"])
        self.assertEqual([(p["name"], p["filename"]) for p in entry["parts"]], [("a", None), ("file", "r.json")])
        self.assertEqual(entry["parts"][0]["value"], "1")
        self.assertTrue(entry["report"]["json"])

    def test_statistics_sink_decodes_records(self):
        peer = self.start({"stats": [{"status": 503}, {}]})
        record = {"orvel_StatusInformation": {"provider_data": {"device_id": "PC-1", "begin_session": 1},
                                              "orvel_data": {"product": "Downloader"}}}
        sealed = pc.seal("ZipTwoFishBase64", TEST_KEY, json.dumps(record))
        par = urllib.parse.quote(sealed.replace("=", "@").replace("/", "\\"), safe="")
        url = "http://127.0.0.1:%d/middleware/StatusInformation/index.php?par=%s" % (peer.info["stats_port"], par)
        self.assertEqual(self.get(peer, url)[0], 503)
        self.assertEqual(self.get(peer, url), (200, b"OK"))
        entry = self.log(peer, "stats")[-1]
        self.assertEqual(entry["problems"], [])
        self.assertEqual(entry["record"], record)
        self.assertEqual(entry["record_kind"], "begin_session")
        # a '/' sent as it is, not as a backslash escape, is a fault of the sender
        for i in range(256):
            sealed = pc.seal("ZipTwoFishBase64", TEST_KEY, json.dumps(record), iv=bytes([i]) * 16)
            if "/" in sealed:
                break
        self.get(peer, url.split("par=")[0] + "par=" + sealed.replace("=", "@").replace("+", "%2B"))
        problems = self.log(peer, "stats")[-1]["problems"]
        self.assertTrue(any("par holds" in p for p in problems), problems)

    def test_statistics_sink_refuses_what_a_strict_server_would(self):
        peer = self.start()
        base = "http://127.0.0.1:%d/middleware/StatusInformation/index.php?par=" % peer.info["stats_port"]
        cases = [(b'{"a":"caf\xe9"}', "record is not UTF-8"),
                 (b'{"a":NaN}', "record is not JSON"),
                 (b'{"a":Infinity}', "record is not JSON"),
                 (b'{"a":inf}', "record is not JSON"),
                 (b'{"a":"caf\xc3\xa9 \\u0001"}', None)]
        for text, problem in cases:
            sealed = pc.seal("ZipTwoFishBase64", TEST_KEY, text)
            self.get(peer, base + urllib.parse.quote(sealed.replace("=", "@").replace("/", "\\"), safe=""))
            problems = self.log(peer, "stats")[-1]["problems"]
            if problem is None:
                self.assertEqual(problems, [], text)
            else:
                self.assertTrue(any(p.startswith(problem) for p in problems), (text, problems))

    def test_control_replaces_script_and_resets(self):
        peer = self.start()
        status, _ = self.control(peer, "POST", "/script",
                                 {"answers": {"LOGINCHECK": {"json": {"loginOK": False}}}})
        self.assertEqual(status, 200)
        url = installer_url(peer, "func=LOGINCHECK&Token=&sessionId=&usr=u&pwd=p" + TAIL)
        self.assertIs(self.open_answer(self.get(peer, url)[1])["loginOK"], False)
        self.assertEqual(self.control(peer, "POST", "/script", [1, 2])[0], 400)
        self.control(peer, "POST", "/reset")
        self.assertEqual(self.log(peer), [])
        self.assertEqual(self.control(peer, "GET", "/hits")[1], {})
        self.control(peer, "POST", "/stop")
        peer.proc.wait(2)
        self.assertEqual(peer.proc.returncode, 0)

    def test_answer_sealed_with_another_key(self):
        peer = self.start({"answers": {"LOGINCHECK": {"json": {"loginOK": True}, "seal_key": "other"}}})
        _, body = self.get(peer, installer_url(peer, "func=LOGINCHECK&Token=&sessionId=&usr=u&pwd=p" + TAIL))
        self.assertNotEqual(pc.open_sealed("TwoFish", TEST_KEY, body.decode()).text, b'{"loginOK":true}')
        self.assertEqual(pc.open_sealed("TwoFish", "other", body.decode()).text, b'{"loginOK":true}')


if __name__ == "__main__":
    unittest.main()
