"""Twofish sealed texts as the peers see them on the wire.

The block cipher comes from Debian's libnettle through ctypes, so the peers
share no cipher code with the programs they test. CBC chaining, padding and
the text encodings are written here from the wire format:

    sealed bytes = IV (16) || Twofish-256-CBC(key zero-filled to 32 bytes, IV, P)

    "TwoFish"          P = text + 1..16 zero bytes          -> upper-case hex
    "TwoFishBase64"    P = text + 1..16 zero bytes          -> Base64
    "ZipTwoFishBase64" P = zlib(text) + 1..16 zero bytes    -> Base64

Opening is strict: every deviation from that shape is reported as a problem
text, so a peer can tell a test exactly what its client got wrong.
"""

import base64
import binascii
import ctypes
import os
import zlib

BLOCK = 16
KEY_BYTES = 32
# struct twofish_ctx is 40 + 4*256 32-bit words; leave generous room.
_CTX_BYTES = 8192

_lib = None


def _nettle():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL("libnettle.so.8")
        lib.nettle_twofish_set_key.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
        lib.nettle_twofish_set_key.restype = None
        for name in ("nettle_twofish_encrypt", "nettle_twofish_decrypt"):
            fn = getattr(lib, name)
            fn.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p]
            fn.restype = None
        _lib = lib
    return _lib


class SealError(Exception):
    """A sealed text that cannot be opened at all."""


def key_bytes(key):
    """The key text as the cipher uses it: its bytes zero-filled to 32."""
    if isinstance(key, str):
        key = key.encode("utf-8")
    if len(key) == 0:
        raise ValueError("empty key")
    if len(key) > KEY_BYTES:
        raise ValueError("key longer than 32 bytes")
    return key + bytes(KEY_BYTES - len(key))


class Twofish:
    """One keyed Twofish block cipher (ECB on whole blocks)."""

    def __init__(self, key32):
        if len(key32) not in (16, 24, 32):
            raise ValueError("Twofish key must be 16, 24 or 32 bytes")
        self._ctx = ctypes.create_string_buffer(_CTX_BYTES)
        _nettle().nettle_twofish_set_key(self._ctx, len(key32), bytes(key32))

    def _run(self, fn, data):
        data = bytes(data)
        if len(data) % BLOCK:
            raise ValueError("length is not a multiple of 16")
        out = ctypes.create_string_buffer(len(data))
        fn(self._ctx, len(data), out, data)
        return out.raw

    def encrypt(self, data):
        return self._run(_nettle().nettle_twofish_encrypt, data)

    def decrypt(self, data):
        return self._run(_nettle().nettle_twofish_decrypt, data)


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def cbc_encrypt(key32, iv, data):
    """CBC over whole blocks with a raw 16/24/32-byte key."""
    cipher = Twofish(key32)
    if len(data) % BLOCK:
        raise ValueError("length is not a multiple of 16")
    prev, out = bytes(iv), bytearray()
    for i in range(0, len(data), BLOCK):
        prev = cipher.encrypt(_xor(data[i:i + BLOCK], prev))
        out += prev
    return bytes(out)


def cbc_decrypt(key32, iv, data):
    cipher = Twofish(key32)
    if len(data) % BLOCK:
        raise ValueError("length is not a multiple of 16")
    prev, out = bytes(iv), bytearray()
    for i in range(0, len(data), BLOCK):
        block = data[i:i + BLOCK]
        out += _xor(cipher.decrypt(block), prev)
        prev = block
    return bytes(out)


METHODS = ("TwoFish", "TwoFishHexa", "TwoFishBase64", "ZipTwoFishBase64", "ZipTwoFishHexa")


def _is_zip(method):
    return method.startswith("Zip")


def _is_base64(method):
    return method.endswith("Base64")


def _check_method(method):
    if method not in METHODS:
        raise ValueError("unknown sealing method %r" % method)


def zero_pad(data):
    """Zero bytes up to the next multiple of 16, always 1 to 16 of them."""
    return data + bytes(BLOCK - len(data) % BLOCK)


def encode(method, raw):
    if _is_base64(method):
        return base64.b64encode(raw).decode("ascii")
    return binascii.hexlify(raw).decode("ascii").upper()


def decode(method, text):
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    if _is_base64(method):
        try:
            return base64.b64decode(text.encode("latin-1"), validate=True)
        except (binascii.Error, ValueError) as e:
            raise SealError("not Base64: %s" % e)
    if len(text) % 2:
        raise SealError("hex text of odd length %d" % len(text))
    try:
        return binascii.unhexlify(text)
    except (binascii.Error, ValueError) as e:
        raise SealError("not hex: %s" % e)


def seal(method, key, text, iv=None, compress_level=-1):
    """Seals text (bytes or str) the way the programs' peers do."""
    _check_method(method)
    if isinstance(text, str):
        text = text.encode("utf-8")
    if iv is None:
        iv = os.urandom(BLOCK)
    if _is_zip(method):
        body = zlib.compress(text, compress_level)
    else:
        body = text
    plain = zero_pad(body)
    return encode(method, bytes(iv) + cbc_encrypt(key_bytes(key), iv, plain))


class Opened:
    """What opening a sealed text found: the text, and every problem seen."""

    def __init__(self):
        self.text = None          # bytes, or None when there was nothing to open
        self.iv = None
        self.padding = None       # number of padding bytes found
        self.problems = []

    @property
    def ok(self):
        return not self.problems

    def as_dict(self):
        return {
            "ok": self.ok,
            "problems": list(self.problems),
            "padding": self.padding,
            "text": None if self.text is None else self.text.decode("utf-8", "replace"),
        }


def open_sealed(method, key, text):
    """Opens a sealed text strictly; never raises for bad input."""
    _check_method(method)
    res = Opened()
    try:
        raw = decode(method, text)
    except SealError as e:
        res.problems.append(str(e))
        return res
    if not _is_base64(method) and text != text.upper():
        res.problems.append("hex text holds lower-case digits")
    if len(raw) <= BLOCK:
        res.problems.append("no cipher text behind the IV (%d bytes)" % len(raw))
        return res
    res.iv, body = raw[:BLOCK], raw[BLOCK:]
    if len(body) % BLOCK:
        res.problems.append("cipher text of %d bytes is not whole blocks" % len(body))
        return res
    plain = cbc_decrypt(key_bytes(key), res.iv, body)
    if _is_zip(method):
        d = zlib.decompressobj()
        try:
            out = d.decompress(plain)
        except zlib.error as e:
            res.problems.append("not a zlib stream: %s" % e)
            return res
        if not d.eof:
            res.problems.append("zlib stream is cut short")
            return res
        tail = d.unused_data
        res.text = out
        res.padding = len(tail)
        if tail.strip(b"\0"):
            res.problems.append("bytes behind the zlib stream are not all zero")
        elif not (1 <= len(tail) <= BLOCK):
            res.problems.append("padding of %d zero bytes behind the zlib stream, not 1 to 16"
                                % len(tail))
    else:
        end = plain.find(b"\0")
        if end < 0:
            res.problems.append("no zero padding at the end")
            res.text = plain
            return res
        res.text = plain[:end]
        res.padding = len(plain) - end
        if plain[end:].strip(b"\0"):
            res.problems.append("bytes behind the first zero byte are not all zero")
        elif not (1 <= res.padding <= BLOCK):
            res.problems.append("padding of %d zero bytes, not 1 to 16" % res.padding)
    return res
