#!/usr/bin/python3
"""Makes the step-1 argument "orvelinstallwizard:<envelope>" from a session,
as the maker's web page does, and opens one again.

envelope = Base64( IV || Twofish-256-CBC( zlib(J) + 1..16 zero bytes ) )

J is the session record as JSON text. Options shape broken or unusual
parameters for the error paths of a test.
"""

import argparse
import json
import sys
import zlib

import peer_common
import peer_crypto

PREFIX = "orvelinstallwizard:"

DEFAULT_SESSION = {
    "loginOK": True,
    "sessionId": "web-session-1",
    "Idioma": "en",
    "Email": "peer.user@example.test",
    "Pwd": "peer-password",
    "Token": "web-token-1",
}


def session_text(session):
    """The session record as compact JSON text."""
    return json.dumps(session, ensure_ascii=False, separators=(",", ":"))


def make_envelope(key, text, quote_escape=False, compress=True, iv=None):
    """The Base64 envelope of a record text (str or bytes)."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    if quote_escape:
        text = text.replace(b'"', b'\\"')
    body = zlib.compress(text) if compress else text
    # The compressed record gets the zero padding of "TwoFishBase64"
    # (1 to 16 bytes up to whole blocks), which the reader expects.
    return peer_crypto.seal("TwoFishBase64", key, body, iv=iv)


def make_launch_param(key, session=None, text=None, prefix=True, **kw):
    if text is None:
        text = session_text(DEFAULT_SESSION if session is None else session)
    env = make_envelope(key, text, **kw)
    return (PREFIX + env) if prefix else env


def open_launch_param(key, param):
    """(record text or None, problems)."""
    problems = []
    env = param[len(PREFIX):] if param.startswith(PREFIX) else param
    if not param.startswith(PREFIX):
        problems.append("no %s prefix" % PREFIX)
    env = env.split(" ", 1)[0]
    try:
        raw = peer_crypto.decode("TwoFishBase64", env)
    except peer_crypto.SealError as e:
        return None, problems + [str(e)]
    if len(raw) <= peer_crypto.BLOCK or (len(raw) - peer_crypto.BLOCK) % peer_crypto.BLOCK:
        return None, problems + ["envelope of %d bytes is not IV plus whole blocks" % len(raw)]
    plain = peer_crypto.cbc_decrypt(peer_crypto.key_bytes(key), raw[:16], raw[16:])
    d = zlib.decompressobj()
    try:
        text = d.decompress(plain)
    except zlib.error as e:
        return None, problems + ["not a zlib stream: %s" % e]
    if not d.eof:
        return None, problems + ["zlib stream is cut short"]
    if d.unused_data.strip(b"\0") or not 1 <= len(d.unused_data) <= 16:
        problems.append("padding behind the zlib stream is not 1 to 16 zero bytes")
    return text.decode("utf-8", "replace"), problems


def main(argv=None):
    ap = argparse.ArgumentParser(description="Make or open a launch parameter.")
    ap.add_argument("--key", help="sealing key text (default: environment %s)" % peer_common.KEY_ENV)
    src = ap.add_mutually_exclusive_group()
    src.add_argument("--session", help="JSON file with the session record")
    src.add_argument("--json", help="the session record as JSON text")
    src.add_argument("--text", help="any record text, sent as it is (need not be JSON)")
    src.add_argument("--open", metavar="PARAM", help="open a launch parameter and print its record")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                    help="set one member of the default session (JSON value, else text)")
    ap.add_argument("--pad-to", type=int, help="pad the record with blanks to exactly N bytes")
    ap.add_argument("--quote-escape", action="store_true", help='write every " as \\" in the record')
    ap.add_argument("--no-compress", action="store_true", help="seal the record without zlib")
    ap.add_argument("--no-prefix", action="store_true", help="print the envelope alone")
    args = ap.parse_args(argv)
    key = peer_common.read_key(args.key)

    if args.open:
        text, problems = open_launch_param(key, args.open)
        print(json.dumps({"record": text, "problems": problems}))
        return 0 if text is not None and not problems else 1

    if args.text is not None:
        text = args.text
    else:
        if args.session:
            with open(args.session, encoding="utf-8") as f:
                session = json.load(f)
        elif args.json:
            session = json.loads(args.json)
        else:
            session = dict(DEFAULT_SESSION)
        for item in args.set:
            name, _, value = item.partition("=")
            try:
                session[name] = json.loads(value)
            except ValueError:
                session[name] = value
        text = session_text(session)
    data = text.encode("utf-8")
    if args.pad_to is not None:
        if args.pad_to < len(data):
            sys.stderr.write("launchparam: record is already %d bytes\n" % len(data))
            return 2
        # Blanks before the closing brace keep a JSON object valid.
        if data.endswith(b"}"):
            data = data[:-1] + b" " * (args.pad_to - len(data)) + b"}"
        else:
            data = data + b" " * (args.pad_to - len(data))
    print(make_launch_param(key, text=data, prefix=not args.no_prefix,
                            quote_escape=args.quote_escape, compress=not args.no_compress))
    return 0


if __name__ == "__main__":
    sys.exit(main())
