#!/usr/bin/python3
"""Stand-in of the maker's installer web service, its file-upload endpoint,
its download server and its plain-HTTP statistics sink, for tests on loopback.

Three servers, each on 127.0.0.1 and a free port:
  https    /installwizard/index.php?par=<sealed query>   the installer requests
           /installwizard/enviaemail.php                 the support upload (POST)
           /files/<name>                                 product files and the setup
  stats    /middleware/StatusInformation/index.php?par=  usage-statistics records
           /files/<name>                                 the scripted files over plain HTTP
  control  plain HTTP for the test: script, request log, hit counts, stop

See README.md beside this file for the script and log formats.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import socket
import ssl
import sys
import threading
import urllib.parse
import zipfile
import io

import peer_common
import peer_crypto

INSTALLER_PATH = "/installwizard/index.php"
UPLOAD_PATH = "/installwizard/enviaemail.php"
STATS_PATH = "/middleware/StatusInformation/index.php"
FILES_PREFIX = "/files/"
SETUP_NAME = "setup_SeyvanDownloader.exe"
MAX_UPLOAD = 256 * 1024 * 1024
SOCKET_TIMEOUT = 30

# Parameters each request carries of its own, in the order they are sent,
# and the common tail that follows them.
FUNC_PARAMS = {
    "LOGINCHECK": ["Token", "sessionId", "usr", "pwd"],
    "PRODUCTSTOINSTALL": ["sessionId", "Token"],
    "VERSIONUPDATE": [],
}
TAIL_PARAMS = ["version", "Device_product", "ptf", "lang", "devid"]
NONCE_RE = re.compile(r"^[0-9A-V]{6}$")
STATS_PAR_RE = re.compile(r"^(?:[A-Za-z0-9]|%[0-9A-F]{2})*$")

BODY_KEYS = ("raw", "raw_b64", "sealed_text", "json")


def pattern_bytes(size, seed=0):
    """Deterministic file content of any size, without a file on disk."""
    block = bytes((i * 31 + seed * 7 + 11) & 0xFF for i in range(256))
    reps, rest = divmod(size, len(block))
    return block * reps + block[:rest]


def file_content(entry):
    """The bytes a scripted file serves in full."""
    if "content" in entry:
        return entry["content"].encode("utf-8")
    if "content_b64" in entry:
        return base64.b64decode(entry["content_b64"])
    if "path" in entry:
        with open(entry["path"], "rb") as f:
            return f.read()
    if "size" in entry:
        return pattern_bytes(int(entry["size"]), int(entry.get("seed", 0)))
    return b""


def md5_upper(data):
    return hashlib.md5(data).hexdigest().upper()


def parse_query_items(text):
    """The plain query as sent: items split at '&', each at its first '=';
    values are decoded as a form parser does ('+' a blank, %XX a byte)."""
    items = []
    for item in text.split("&"):
        if "=" in item:
            name, value = item.split("=", 1)
            items.append([name, urllib.parse.unquote_plus(value)])
        else:
            items.append([None, item])
    return items


# Query values that are the user's secrets (login, password, session): the
# log file keeps them masked, the log served on the control port keeps them.
SECRET_PARAMS = ("usr", "pwd", "token", "sessionid")
MASK = "***"


def mask_query_text(text):
    """The plain query with each non-empty secret value replaced by MASK."""
    items = []
    for item in text.split("&"):
        name, eq, value = item.partition("=")
        if eq and value and name.lower() in SECRET_PARAMS:
            item = name + "=" + MASK
        items.append(item)
    return "&".join(items)


def masked_entry(entry):
    """The form of a log entry the log file keeps: the secret values of an
    installer query masked, everything else as it is."""
    if "query_plain" not in entry and "query_items" not in entry and "query" not in entry:
        return entry
    out = dict(entry)
    if isinstance(out.get("query_plain"), str):
        out["query_plain"] = mask_query_text(out["query_plain"])
    if isinstance(out.get("query_items"), list):
        out["query_items"] = [[n, MASK] if isinstance(n, str) and v and n.lower() in SECRET_PARAMS else [n, v]
                              for n, v in out["query_items"]]
    if isinstance(out.get("query"), dict):
        out["query"] = {n: MASK if v and n.lower() in SECRET_PARAMS else v for n, v in out["query"].items()}
    return out


def check_installer_query(items):
    """Problems of a decoded installer query against the request shape."""
    problems = []
    if not items or items[0][0] != "func":
        return ["query does not start with func="]
    func = items[0][1]
    own = FUNC_PARAMS.get(func)
    if own is None:
        problems.append("unknown func %r" % func)
        return problems
    expected = own + TAIL_PARAMS
    names = [n for n, _ in items[1:]]
    got = names[:len(expected)]
    if got != expected:
        problems.append("parameters %s, expected %s then a nonce" % (got, expected))
    if len(names) != len(expected) + 1:
        problems.append("%d items after func, expected %d" % (len(names), len(expected) + 1))
    else:
        nonce_name, nonce = items[-1]
        if nonce_name is not None or not NONCE_RE.match(nonce):
            problems.append("last item %r is not six characters of 0-9A-V" % (nonce,))
    values = dict((n, v) for n, v in items if n is not None)
    if values.get("Device_product", "Downloader") != "Downloader":
        problems.append("Device_product is %r" % values.get("Device_product"))
    return problems


class Peer:
    def __init__(self, key, workdir, log, stop, script):
        self.key = key
        self.workdir = workdir
        self.log = log
        self.stop = stop
        self.lock = threading.Lock()
        self.script = {}
        self.hits = {}
        self.upload_count = 0
        self.base_url = ""
        self.info = {}
        self.set_script(script or {})

    # --- script -------------------------------------------------------------
    def set_script(self, script):
        if not isinstance(script, dict):
            raise ValueError("the script must be a JSON object")
        for section in ("answers", "files"):
            if not isinstance(script.get(section, {}), dict):
                raise ValueError("%s must be an object" % section)
        with self.lock:
            self.script = script

    def get_script(self):
        with self.lock:
            return self.script

    def next_hit(self, name):
        with self.lock:
            n = self.hits.get(name, 0) + 1
            self.hits[name] = n
            return n

    def reset(self):
        with self.lock:
            self.hits = {}
        self.log.clear()

    def file_entry(self, name):
        script = self.get_script()
        files = script.get("files", {})
        if name in files:
            return files[name]
        setup = script.get("setup")
        if setup is not None and name == setup.get("name", SETUP_NAME):
            return setup
        return None

    # --- placeholders -------------------------------------------------------
    def substitute(self, value):
        """Fills {base}, {files}, {md5:NAME} and {size:NAME} in scripted JSON."""
        if isinstance(value, dict):
            return {k: self.substitute(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self.substitute(v) for v in value]
        if not isinstance(value, str) or "{" not in value:
            return value
        m = re.match(r"^\{size:(.+)\}$", value)
        if m:
            return len(self._content_of(m.group(1)))
        value = value.replace("{base}", self.base_url)
        value = value.replace("{files}", self.base_url + FILES_PREFIX)
        return re.sub(r"\{md5:([^}]+)\}", lambda mm: md5_upper(self._content_of(mm.group(1))), value)

    def _content_of(self, name):
        entry = self.file_entry(name)
        if entry is None:
            raise KeyError("no scripted file %r" % name)
        if isinstance(entry, list):
            entry = entry[-1]
        return file_content(entry)

    # --- default answers ----------------------------------------------------
    def default_json(self, func):
        script = self.get_script()
        session = script.get("session", {})
        if func == "LOGINCHECK":
            return {"loginOK": True,
                    "SessionId": session.get("SessionId", "peer-session-1"),
                    "Token": session.get("Token", "peer-token-1")}
        if func == "PRODUCTSTOINSTALL":
            return {"sessionOK": True,
                    "UserName": session.get("UserName", "Peer User"),
                    "Email": session.get("Email", "peer.user@example.test"),
                    "Products": self.substitute(script.get("products", []))}
        if func == "VERSIONUPDATE":
            setup = script.get("setup")
            if setup is None:
                return {"Url": "", "Size": 0, "version": 0, "hash_md5": ""}
            data = file_content(setup)
            name = setup.get("name", SETUP_NAME)
            return {"Url": self.base_url + FILES_PREFIX + urllib.parse.quote(name),
                    "Size": len(data), "version": int(setup.get("version", 0)),
                    "hash_md5": md5_upper(data)}
        return {"errorMsg": "ERROR unknown func %s" % func}

    def render(self, plan, default_json=None, default_raw=b""):
        """(status, headers, body) of a scripted answer."""
        status = int(plan.get("status", 200))
        headers = {"Content-Type": "text/html; charset=UTF-8"}
        headers.update(plan.get("headers", {}))
        method = plan.get("seal_method", "TwoFish")
        key = plan.get("seal_key", self.key)
        if "raw" in plan:
            body = plan["raw"].encode("utf-8")
        elif "raw_b64" in plan:
            body = base64.b64decode(plan["raw_b64"])
        elif "sealed_text" in plan:
            body = peer_crypto.seal(method, key, plan["sealed_text"]).encode("ascii")
        elif "json" in plan:
            text = json.dumps(self.substitute(plan["json"]), ensure_ascii=False, separators=(",", ":"))
            body = peer_crypto.seal(method, key, text).encode("ascii")
        elif status == 200 and default_json is not None:
            text = json.dumps(default_json, ensure_ascii=False, separators=(",", ":"))
            body = peer_crypto.seal(method, key, text).encode("ascii")
        elif status == 200:
            body = default_raw
        else:
            body = b""
        return status, headers, body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SeyvanPeer/1"
    sys_version = ""
    peer = None        # set on the subclass per server
    role = None        # "https" or "stats"

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        self.request.settimeout(SOCKET_TIMEOUT)
        super().setup()

    # --- sending ------------------------------------------------------------
    def send_answer(self, status, headers, body, plan=None):
        plan = plan or {}
        if plan.get("close"):
            self.close_connection = True
            try:
                self.request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return 0
        truncate = plan.get("truncate")
        chunk_delay = float(plan.get("chunk_delay_ms", 0)) / 1000.0
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, str(v))
        # Without a length the body ends where the connection does.
        if not plan.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return 0
        data = body if truncate is None else body[:int(truncate)]
        sent = 0
        # chunk_bytes with chunk_delay_ms makes a trickle (e.g. one byte every 200 ms).
        step = max(1, int(plan.get("chunk_bytes", 65536)))
        try:
            while sent < len(data):
                self.wfile.write(data[sent:sent + step])
                sent += len(data[sent:sent + step])
                if chunk_delay and sent < len(data):
                    self.wfile.flush()
                    if self.peer.stop.event.wait(chunk_delay):
                        break
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            pass
        return sent

    def delay(self, plan):
        ms = float(plan.get("delay_ms", 0))
        if ms > 0:
            self.peer.stop.event.wait(ms / 1000.0)

    def base_entry(self):
        path, _, query = self.path.partition("?")
        return {"server": self.role, "method": self.command, "path": urllib.parse.unquote(path),
                "raw_path": self.path, "query_raw": query,
                "headers": {k: v for k, v in self.headers.items()},
                "user_agent": self.headers.get("User-Agent")}

    def over_budget(self):
        if not self.peer.stop.count_request():
            self.send_answer(503, {}, b"request budget spent")
            return True
        return False

    # --- dispatch -----------------------------------------------------------
    def do_GET(self):
        if self.over_budget():
            return
        path = self.path.partition("?")[0]
        if self.role == "stats":
            if path == STATS_PATH:
                return self.stats_request()
            if path.startswith(FILES_PREFIX):
                return self.file_request()
        else:
            if path == INSTALLER_PATH:
                return self.installer_request()
            if path.startswith(FILES_PREFIX):
                return self.file_request()
        self.not_found()

    def do_HEAD(self):
        if self.over_budget():
            return
        path = self.path.partition("?")[0]
        if self.role == "https" and path.startswith(FILES_PREFIX):
            return self.file_request()
        self.not_found()

    def do_POST(self):
        if self.over_budget():
            return
        path = self.path.partition("?")[0]
        if self.role == "https" and path == UPLOAD_PATH:
            return self.upload_request()
        length = int(self.headers.get("Content-Length") or 0)
        if 0 < length <= MAX_UPLOAD:
            self.rfile.read(length)
        self.not_found()

    def not_found(self):
        entry = self.base_entry()
        entry.update(kind="unknown", status=404)
        self.peer.log.add(entry)
        self.send_answer(404, {"Content-Type": "text/plain"}, b"Not Found")

    def answer_plain(self, section, entry):
        """Answers from the script's section (one answer or a list in turn),
        "OK" by default, and logs the request."""
        peer = self.peer
        hit = peer.next_hit(section)
        entry["hit"] = hit
        plan = peer_common.sequence_pick(peer.get_script().get(section, {}), hit)
        self.delay(plan)
        status, headers, body = peer.render(plan, default_raw=b"OK")
        entry["status"] = status
        peer.log.add(entry)
        self.send_answer(status, headers, body, plan)

    # --- installer ----------------------------------------------------------
    def installer_request(self):
        peer = self.peer
        entry = self.base_entry()
        entry["kind"] = "func"
        problems = []
        query = entry["query_raw"]
        sealed = None
        if query.startswith("par="):
            sealed = query[4:]
        else:
            problems.append("query does not start with par=")
        func, items = None, []
        if sealed is not None:
            opened = peer_crypto.open_sealed("TwoFish", peer.key, sealed)
            problems += ["sealing: " + p for p in opened.problems]
            if opened.text is not None:
                plain = opened.text.decode("utf-8", "replace")
                entry["query_plain"] = plain
                items = parse_query_items(plain)
                problems += check_installer_query(items)
                if items and items[0][0] == "func":
                    func = items[0][1]
        entry["func"] = func
        entry["query_items"] = items
        entry["query"] = {n: v for n, v in reversed(items) if n is not None}
        entry["problems"] = problems
        script = peer.get_script()
        hit = peer.next_hit("func:%s" % func)
        entry["hit"] = hit
        plan = peer_common.sequence_pick(script.get("answers", {}).get(func, {}), hit)
        if not plan and func not in script.get("answers", {}) and "default_answer" in script:
            plan = script["default_answer"]
        self.delay(plan)
        try:
            status, headers, body = peer.render(plan, default_json=peer.default_json(func))
        except (KeyError, ValueError) as e:
            status, headers, body = 500, {}, ("peer script error: %s" % e).encode()
            entry["problems"].append("script: %s" % e)
        entry["status"] = status
        entry["answer_bytes"] = len(body)
        entry["answer_close"] = bool(plan.get("close"))
        peer.log.add(entry)
        self.send_answer(status, headers, body, plan)

    # --- files --------------------------------------------------------------
    def file_request(self):
        peer = self.peer
        entry = self.base_entry()
        name = urllib.parse.unquote(entry["path"][len(FILES_PREFIX):])
        entry.update(kind="file", name=name, range=self.headers.get("Range"))
        hit = peer.next_hit("file:%s" % name)
        entry["hit"] = hit
        plan = peer.file_entry(name)
        if plan is None:
            entry["status"] = 404
            peer.log.add(entry)
            return self.send_answer(404, {"Content-Type": "text/plain"}, b"Not Found")
        plan = peer_common.sequence_pick(plan, hit)
        self.delay(plan)
        status = int(plan.get("status", 200))
        headers = {"Content-Type": "application/octet-stream"}
        headers.update(plan.get("headers", {}))
        try:
            body = file_content(plan) if status == 200 else plan.get("body", "").encode("utf-8")
        except OSError as e:
            status, body = 500, ("peer cannot read %s" % e).encode()
        rng = re.match(r"^bytes=(\d+)-$", self.headers.get("Range") or "")
        if status == 200 and plan.get("ranges") and rng and int(rng.group(1)) < len(body):
            start = int(rng.group(1))
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, len(body) - 1, len(body))
            status, body = 206, body[start:]
        entry["status"] = status
        entry["size"] = len(body)
        entry["truncate"] = plan.get("truncate")
        entry["bytes_sent"] = self.send_answer(status, headers, body, plan)
        peer.log.add(entry)

    # --- upload -------------------------------------------------------------
    def upload_request(self):
        peer = self.peer
        entry = self.base_entry()
        entry["kind"] = "upload"
        problems = []
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > MAX_UPLOAD:
            problems.append("no usable Content-Length")
            entry.update(problems=problems, status=411)
            peer.log.add(entry)
            return self.send_answer(411, {}, b"")
        body = self.rfile.read(int(length))
        with peer.lock:
            peer.upload_count += 1
            n = peer.upload_count
        os.makedirs(peer.workdir.join("uploads"), exist_ok=True)
        body_path = peer.workdir.join("uploads", "upload-%d.bin" % n)
        with open(body_path, "wb") as f:
            f.write(body)
        entry.update(body_path=body_path, body_bytes=len(body), body_md5=md5_upper(body))
        ctype = self.headers.get("Content-Type", "")
        entry["content_type"] = ctype
        m = re.search(r"boundary=([^;\s]+)", ctype)
        boundary = m.group(1).encode() if m else None
        entry["boundary"] = boundary.decode() if boundary else None
        payload = body
        parts = parse_multipart(body, boundary) if boundary else None
        entry["framed"] = parts is not None
        if parts is not None:
            entry["parts"] = [{k: v for k, v in p.items() if k != "data"} for p in parts]
            files = [p for p in parts if p.get("filename") is not None]
            if files:
                payload = files[0]["data"]
        report = summarize_report(payload, peer.workdir.join("uploads", "upload-%d" % n))
        entry["report"] = report
        entry["problems"] = problems + report.get("problems", [])
        self.answer_plain("upload", entry)

    # --- statistics ---------------------------------------------------------
    def stats_request(self):
        peer = self.peer
        entry = self.base_entry()
        entry["kind"] = "stats"
        problems = []
        query = entry["query_raw"]
        record = None
        if not query.startswith("par="):
            problems.append("query does not start with par=")
        else:
            par = query[4:]
            if not STATS_PAR_RE.match(par):
                problems.append("par holds characters other than letters, digits and %XX escapes")
            text = urllib.parse.unquote(par).replace("@", "=").replace("\\", "/")
            opened = peer_crypto.open_sealed("ZipTwoFishBase64", peer.key, text)
            problems += ["sealing: " + p for p in opened.problems]
            if opened.text is not None:
                entry["record_text"] = opened.text.decode("utf-8", "replace")
                # A strict server refuses the whole record for one stray byte or
                # a number JSON does not have.
                try:
                    opened.text.decode("utf-8")
                except UnicodeDecodeError as e:
                    problems.append("record is not UTF-8: %s" % e)
                try:
                    record = json.loads(entry["record_text"], parse_constant=refuse_constant)
                except ValueError as e:
                    problems.append("record is not JSON: %s" % e)
        entry["record"] = record
        entry["record_kind"] = stats_kind(record)
        entry["problems"] = problems
        self.answer_plain("stats", entry)


def refuse_constant(name):
    raise ValueError("%s is no JSON number" % name)


def stats_kind(record):
    try:
        data = record["orvel_StatusInformation"]["provider_data"]
    except (TypeError, KeyError):
        return None
    if "events" in data:
        return "events"
    if data.get("begin_session") == 1:
        return "begin_session"
    if data.get("end_session") == 1:
        return "end_session"
    if "session_duration" in data:
        return "session_update"
    return "unknown"


def parse_multipart(body, boundary):
    """Parts of a body framed as CRLF, "--B" parts, "--B--" CRLF; None when not framed."""
    sep = b"\r\n--" + boundary
    if not body.startswith(sep):
        return None
    blocks = body.split(sep)
    if blocks[0] != b"" or not blocks[-1].startswith(b"--"):
        return None
    parts = []
    for block in blocks[1:-1]:
        if not block.startswith(b"\r\n"):
            return None
        head, found, data = block[2:].partition(b"\r\n\r\n")
        if not found:
            return None
        part = {"headers": head.decode("latin-1").split("\r\n"), "size": len(data), "data": data,
                "name": None, "filename": None}
        for line in part["headers"]:
            if line.lower().startswith("content-disposition:"):
                mm = re.search(r'\bname="([^"]*)"', line)
                part["name"] = mm.group(1) if mm else None
                mm = re.search(r'\bfilename="([^"]*)"', line)
                part["filename"] = mm.group(1) if mm else None
            if line.lower().startswith("content-type:"):
                part["content_type"] = line.split(":", 1)[1].strip()
        if part["filename"] is None and len(data) <= 4096:
            part["value"] = data.decode("utf-8", "replace")
        parts.append(part)
    return parts


def summarize_report(payload, stem):
    """What a support report holds; its zip is written beside the body."""
    out = {"problems": []}
    try:
        doc = json.loads(payload.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        out["json"] = False
        out["problems"].append("upload is not a JSON text: %s" % e)
        return out
    out["json"] = True
    out["keys"] = list(doc.keys()) if isinstance(doc, dict) else None
    mail = doc.get("EMail") if isinstance(doc, dict) else None
    if not isinstance(mail, dict):
        out["problems"].append("no EMail object")
        return out
    out["email_keys"] = list(mail.keys())
    out["to"] = mail.get("To")
    out["subject"] = mail.get("subject")
    out["provider"] = mail.get("provider")
    body = mail.get("body")
    out["body_chars"] = len(body) if isinstance(body, str) else None
    if isinstance(body, str):
        with open(stem + ".body.txt", "w", encoding="utf-8", newline="") as f:
            f.write(body)
        out["body_path"] = stem + ".body.txt"
    atts = mail.get("attachments")
    out["attachments"] = []
    for i, att in enumerate(atts if isinstance(atts, list) else []):
        info = {"zip_namefile": att.get("zip_namefile"), "hex_chars": None}
        hexed = att.get("zip_file")
        if isinstance(hexed, str):
            info["hex_chars"] = len(hexed)
            if hexed != hexed.upper():
                out["problems"].append("zip_file holds lower-case hex")
            try:
                data = bytes.fromhex(hexed)
            except ValueError:
                out["problems"].append("zip_file is not hex")
                data = None
            if data is not None:
                path = "%s.att-%d.zip" % (stem, i)
                with open(path, "wb") as f:
                    f.write(data)
                info["zip_path"] = path
                info["zip_bytes"] = len(data)
                try:
                    with zipfile.ZipFile(io.BytesIO(data)) as z:
                        info["zip_names"] = z.namelist()
                except zipfile.BadZipFile:
                    out["problems"].append("attachment is not a zip")
        out["attachments"].append(info)
    return out


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    peer = None

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, obj):
        body = json.dumps(obj, sort_keys=True).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        params = urllib.parse.parse_qs(query)
        if path == "/log":
            since = int(params.get("since", ["0"])[0])
            kind = params.get("kind", [None])[0]
            entries = [e for e in self.peer.log.entries()
                       if e["seq"] > since and (kind is None or e.get("kind") == kind)]
            return self.reply(200, {"entries": entries})
        if path == "/hits":
            with self.peer.lock:
                return self.reply(200, dict(self.peer.hits))
        if path == "/script":
            return self.reply(200, self.peer.get_script())
        if path == "/info":
            return self.reply(200, self.peer.info)
        self.reply(404, {"error": "unknown control path"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if 0 < length <= MAX_UPLOAD else b""
        path = self.path.partition("?")[0]
        if path == "/script":
            try:
                self.peer.set_script(json.loads(body.decode("utf-8") or "{}"))
            except ValueError as e:
                return self.reply(400, {"ok": False, "error": str(e)})
            return self.reply(200, {"ok": True})
        if path == "/reset":
            self.peer.reset()
            return self.reply(200, {"ok": True})
        if path == "/stop":
            self.reply(200, {"ok": True})
            self.peer.stop.stop("control stop")
            return
        self.reply(404, {"error": "unknown control path"})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    tls = None
    peer = None

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls is not None:
            # The handshake runs on the request's own thread, so a silent
            # client cannot hold up the accept loop.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if self.peer is not None:
            self.peer.log.add({"server": "https" if self.tls else "stats", "kind": "connection_error",
                               "error": "%s: %s" % (type(exc).__name__, exc)})


def make_server(handler_base, role, peer, tls=None):
    handler = type("Bound" + handler_base.__name__, (handler_base,), {"peer": peer, "role": role})
    srv = Server(("127.0.0.1", 0), handler)
    srv.tls = tls
    srv.peer = peer if role != "control" else None
    return srv


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--key", help="sealing key text (default: environment %s)" % peer_common.KEY_ENV)
    ap.add_argument("--script", help="JSON script file read at start")
    ap.add_argument("--script-json", help="JSON script text read at start")
    ap.add_argument("--cert-names", help="issue the server certificate for these subject-alternative "
                    "names only, comma-separated (e.g. DNS:other.test); default IP:127.0.0.1,DNS:localhost")
    peer_common.add_common_args(ap)
    args = ap.parse_args(argv)
    key = peer_common.read_key(args.key)
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    elif args.script_json:
        script = json.loads(args.script_json)

    stop = peer_common.StopSignal(args.max_seconds, args.max_requests, not args.no_stdin_watch)
    work = peer_common.WorkDir(args.workdir, prefix="seyvan-webservice-")
    try:
        names = args.cert_names.split(",") if args.cert_names else peer_common.DEFAULT_CERT_NAMES
        ca_file, cert, cert_key = peer_common.make_certificates(work.path, names)
        log = peer_common.RequestLog(work.join("requests.jsonl"), file_view=masked_entry)
        peer = Peer(key, work, log, stop, script)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, cert_key)
        https = make_server(Handler, "https", peer, tls)
        stats = make_server(Handler, "stats", peer)
        control = make_server(ControlHandler, "control", peer)
        https_port = https.server_address[1]
        peer.base_url = "https://127.0.0.1:%d" % https_port
        peer.info = {
            "peer": "webservice", "pid": os.getpid(),
            "https_port": https_port, "stats_port": stats.server_address[1],
            "control_port": control.server_address[1],
            "host": "127.0.0.1:%d" % https_port,
            "stats_host": "127.0.0.1:%d" % stats.server_address[1],
            "base_url": peer.base_url, "ca_file": ca_file, "workdir": work.path,
            "log_file": log.path, "uploads_dir": work.join("uploads"),
        }
        threads = []
        for srv in (https, stats, control):
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
            t.start()
            threads.append((srv, t))
        peer_common.announce(peer.info)
        stop.wait()
        for srv, t in threads:
            srv.shutdown()
            srv.server_close()
    finally:
        work.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
