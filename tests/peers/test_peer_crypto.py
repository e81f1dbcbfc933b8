"""Twofish through libnettle against the published vectors, and the sealed
texts' shapes and strict opening."""

import base64
import binascii
import unittest
import zlib

import peer_crypto as pc

KEY = "peer-selftest-key-0123456789abc"


def h(text):
    return binascii.unhexlify(text)


class TwofishKnownAnswers(unittest.TestCase):
    # 256-bit keys from the Twofish paper's ecb_ival.txt and ecb_tbl.txt.
    def test_ecb_ival_256(self):
        cases = [
            ("00" * 32, "00" * 16, "57FF739D4DC92C1BD7FC01700CC8216F"),
            ("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00" * 16,
             "37527BE0052334B89F0CFCCAE87CFA20"),
            ("D43BB7556EA32E46F2A282B7D45B4E0D57FF739D4DC92C1BD7FC01700CC8216F",
             "90AFE91BB288544F2C32DC239B2635E6", "6CB4561C40BF0A9705931CB6D408E7FA"),
        ]
        for key, pt, ct in cases:
            with self.subTest(key=key):
                cipher = pc.Twofish(h(key))
                self.assertEqual(cipher.encrypt(h(pt)).hex().upper(), ct)
                self.assertEqual(cipher.decrypt(h(ct)), h(pt))

    def test_ecb_tbl_256_chain(self):
        # Each step keys with the previous plaintext and the first half of the
        # previous key, and enciphers the previous cipher text.
        expected = {
            1: "57FF739D4DC92C1BD7FC01700CC8216F",
            2: "D43BB7556EA32E46F2A282B7D45B4E0D",
            3: "90AFE91BB288544F2C32DC239B2635E6",
            4: "6CB4561C40BF0A9705931CB6D408E7FA",
            5: "3059D6D61753B958D92F4781C8640E58",
            48: "431058F4DBC7F734DA4F02F04CC4F459",
            49: "37FE26FF1CF66175F5DDF4C33B97A205",
        }
        key, pt = bytes(32), bytes(16)
        for i in range(1, 50):
            ct = pc.Twofish(key).encrypt(pt)
            if i in expected:
                self.assertEqual(ct.hex().upper(), expected[i], "I=%d" % i)
            key, pt = pt + key[:16], ct

    def test_short_key_text_is_zero_filled_to_256_bits(self):
        self.assertEqual(pc.key_bytes("abc"), b"abc" + bytes(29))
        self.assertEqual(len(pc.key_bytes(KEY)), 32)
        with self.assertRaises(ValueError):
            pc.key_bytes("x" * 33)
        with self.assertRaises(ValueError):
            pc.key_bytes("")

    def test_cbc_chains_blocks(self):
        key, iv = pc.key_bytes(KEY), bytes(range(16))
        data = bytes(range(48))
        sealed = pc.cbc_encrypt(key, iv, data)
        cipher = pc.Twofish(key)
        first = cipher.encrypt(bytes(a ^ b for a, b in zip(data[:16], iv)))
        second = cipher.encrypt(bytes(a ^ b for a, b in zip(data[16:32], first)))
        self.assertEqual(sealed[:32], first + second)
        self.assertEqual(pc.cbc_decrypt(key, iv, sealed), data)
        with self.assertRaises(ValueError):
            pc.cbc_encrypt(key, iv, b"x" * 15)


class SealedTexts(unittest.TestCase):
    def test_shapes(self):
        cases = [  # method, text, encoded length
            ("TwoFish", "", 64),
            ("TwoFish", "x" * 15, 64),
            ("TwoFish", "x" * 16, 96),
            ("TwoFishBase64", "", 44),
            ("TwoFishBase64", "x" * 16, 64),
        ]
        for method, text, length in cases:
            with self.subTest(method=method, n=len(text)):
                sealed = pc.seal(method, KEY, text)
                self.assertEqual(len(sealed), length)
        self.assertTrue(pc.seal("TwoFishBase64", KEY, "").endswith("="))
        hexed = pc.seal("TwoFish", KEY, "abc")
        self.assertEqual(hexed, hexed.upper())
        self.assertNotEqual(pc.seal("TwoFish", KEY, "same"), pc.seal("TwoFish", KEY, "same"))

    def test_round_trip_every_method(self):
        texts = ["", "a", "x" * 15, "x" * 16, "func=LOGINCHECK&usr=a@b.c", "\u00f1and\u00fa " * 300]
        for method in pc.METHODS:
            for text in texts:
                with self.subTest(method=method, n=len(text)):
                    opened = pc.open_sealed(method, KEY, pc.seal(method, KEY, text))
                    self.assertEqual(opened.problems, [])
                    self.assertEqual(opened.text, text.encode("utf-8"))
                    self.assertTrue(1 <= opened.padding <= 16)

    def test_plain_padding_is_one_to_sixteen_zero_bytes(self):
        iv = bytes(16)
        for n in (0, 1, 15, 16, 17, 31, 32):
            raw = h(pc.seal("TwoFish", KEY, "y" * n, iv=iv))
            plain = pc.cbc_decrypt(pc.key_bytes(KEY), iv, raw[16:])
            self.assertEqual(plain[:n], b"y" * n)
            self.assertEqual(plain[n:], bytes(len(plain) - n))
            self.assertTrue(1 <= len(plain) - n <= 16, n)

    def test_zip_variant_holds_a_zlib_stream(self):
        iv = bytes(range(16))
        text = '{"orvel_StatusInformation":{}}'
        raw = base64.b64decode(pc.seal("ZipTwoFishBase64", KEY, text, iv=iv))
        self.assertEqual(raw[:16], iv)
        plain = pc.cbc_decrypt(pc.key_bytes(KEY), iv, raw[16:])
        stream = zlib.compress(text.encode())
        self.assertEqual(plain[:len(stream)], stream)
        self.assertTrue(1 <= len(plain) - len(stream) <= 16)

    def test_opening_reports_every_fault(self):
        good = pc.seal("TwoFish", KEY, "hello")
        iv = bytes(16)
        no_padding = pc.encode("TwoFish", iv + pc.cbc_encrypt(pc.key_bytes(KEY), iv, b"x" * 16))
        junk_after_zero = pc.encode("TwoFish", iv + pc.cbc_encrypt(pc.key_bytes(KEY), iv,
                                                                   b"hi\0\0junk" + bytes(8)))
        long_padding = pc.encode("TwoFish", iv + pc.cbc_encrypt(pc.key_bytes(KEY), iv,
                                                                b"hi" + bytes(30)))
        not_zlib = pc.seal("TwoFishBase64", KEY, "plain text, not zlib")
        cases = [
            ("TwoFish", good[:-1], "odd length"),
            ("TwoFish", "ZZ" * 32, "not hex"),
            ("TwoFish", good.lower(), "lower-case"),
            ("TwoFish", good[:32], "no cipher text"),
            ("TwoFish", pc.seal("TwoFish", KEY, "hello" * 10)[:100], "not whole blocks"),
            ("TwoFish", no_padding, "no zero padding"),
            ("TwoFish", junk_after_zero, "not all zero"),
            ("TwoFish", long_padding, "not 1 to 16"),
            ("TwoFishBase64", "@@not base64@@", "not Base64"),
            ("ZipTwoFishBase64", not_zlib, "not a zlib stream"),
        ]
        for method, text, problem in cases:
            with self.subTest(problem=problem):
                opened = pc.open_sealed(method, KEY, text)
                self.assertFalse(opened.ok)
                self.assertTrue(any(problem in p for p in opened.problems), opened.problems)

    def test_wrong_key_gives_other_bytes(self):
        sealed = pc.seal("TwoFish", KEY, "secret text of some length")
        opened = pc.open_sealed("TwoFish", "another key", sealed)
        self.assertNotEqual(opened.text, b"secret text of some length")


if __name__ == "__main__":
    unittest.main()
