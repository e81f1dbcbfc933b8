"""The launch-parameter maker: envelope layout, limits and the odd forms."""

import base64
import json
import os
import subprocess
import unittest
import zlib

import launchparam
import peer_crypto as pc
from peer_testkit import HERE, PYTHON, TEST_KEY


def run_cli(*args, key=TEST_KEY):
    env = dict(os.environ, SEYVAN_PEER_KEY=key) if key else \
        {k: v for k, v in os.environ.items() if k != "SEYVAN_PEER_KEY"}
    return subprocess.run([PYTHON, "-B", os.path.join(HERE, "launchparam.py")] + list(args),
                          capture_output=True, text=True, env=env, timeout=20)


def inflate_envelope(param):
    """Opens an envelope by its layout alone, as an independent reader."""
    env = param[len("orvelinstallwizard:"):]
    raw = base64.b64decode(env)
    plain = pc.cbc_decrypt(pc.key_bytes(TEST_KEY), raw[:16], raw[16:])
    d = zlib.decompressobj()
    text = d.decompress(plain)
    return raw, text, d.unused_data


class LaunchParam(unittest.TestCase):
    def test_layout_of_the_default_session(self):
        out = run_cli("--set", "Idioma=es", "--set", "loginOK=true")
        self.assertEqual(out.returncode, 0, out.stderr)
        param = out.stdout.strip()
        self.assertTrue(param.startswith("orvelinstallwizard:"))
        self.assertNotIn(" ", param)
        raw, text, tail = inflate_envelope(param)
        self.assertEqual(len(raw) % 16, 0)
        self.assertGreater(len(raw), 16)
        self.assertTrue(1 <= len(tail) <= 16 and tail == bytes(len(tail)))
        session = json.loads(text)
        self.assertIs(session["loginOK"], True)
        self.assertEqual(session["Idioma"], "es")
        for member in ("sessionId", "Email", "Pwd", "Token"):
            self.assertIn(member, session)

    def test_make_and_open_round_trip(self):
        session = {"loginOK": True, "sessionId": "s", "Idioma": "fr", "Email": "\u00e9@x.test",
                   "Pwd": "p", "Token": "t"}
        param = launchparam.make_launch_param(TEST_KEY, session)
        text, problems = launchparam.open_launch_param(TEST_KEY, param)
        self.assertEqual(problems, [])
        self.assertEqual(json.loads(text), session)
        out = run_cli("--open", param)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(json.loads(json.loads(out.stdout)["record"]), session)

    def test_record_padded_to_an_exact_size(self):
        for size in (8192, 8193):
            with self.subTest(size=size):
                out = run_cli("--pad-to", str(size))
                _, text, _ = inflate_envelope(out.stdout.strip())
                self.assertEqual(len(text), size)
                json.loads(text)

    def test_odd_forms(self):
        escaped = run_cli("--quote-escape").stdout.strip()
        _, text, _ = inflate_envelope(escaped)
        self.assertIn(b'\\"loginOK\\"', text)
        self.assertEqual(json.loads(text.replace(b'\\"', b'"')), launchparam.DEFAULT_SESSION)

        plain = run_cli("--no-compress", "--no-prefix").stdout.strip()
        self.assertFalse(plain.startswith("orvelinstallwizard:"))
        opened = pc.open_sealed("TwoFishBase64", TEST_KEY, plain)
        self.assertEqual(json.loads(opened.text), launchparam.DEFAULT_SESSION)
        self.assertIsNone(launchparam.open_launch_param(TEST_KEY, plain)[0])

        text_param = run_cli("--text", "not json").stdout.strip()
        self.assertEqual(inflate_envelope(text_param)[1], b"not json")

    def test_needs_a_key(self):
        out = run_cli(key=None)
        self.assertEqual(out.returncode, 2)
        self.assertIn("SEYVAN_PEER_KEY", out.stderr)
        self.assertEqual(out.stdout, "")


if __name__ == "__main__":
    unittest.main()
