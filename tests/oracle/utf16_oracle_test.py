#!/usr/bin/env python3
"""Holds the UTF-16, UTF-16LE and UTF-16BE codesets against one independent converter, both ways:

    python3 utf16_oracle_test.py --filter build/default/tests/oracle/codeset_filter UTF-16LE glibc

Every scalar value but the newline, each followed by a newline, read and written as one text, so that
each one's answer is a line of its own: a character, or the units written for it. Then short inputs
of every shape the reader cuts (units, pairs, lone surrogates of either kind, a high surrogate or an
odd byte at the end, marks at the start and later, in either order), read three ways: stopping at the
first illegal unit (where it stops and why), and going on after it, where the oracle shows the
positions of lone surrogates (Python with errors='surrogatepass', the module with hex text) or drops
them (glibc's iconv -c, the module dropping them). And the texts the writer starts with a mark. With
--modules, every scalar value also goes through the pair modules with GB 18030, both ways.

The codeset is read and written through codeset_filter (the engine over the codeset's descriptor). The
oracles: Python's utf-16 / utf-16-le / utf-16-be codecs, and glibc's UTF-16 / UTF-16LE / UTF-16BE
(iconv(3) through ctypes where an answer needs the offset, iconv(1) -c for the dropped form). Every
difference is in KNOWN with both answers: the test fails when a difference is not there, or is there
with other answers, or has disappeared. Exit status 0 when all hold, 1 otherwise, 77 (a skipped test)
when the oracle is missing.
"""
import argparse
import array
import codecs
import ctypes
import errno
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
NL = 0x0A
PYTHON_CODEC = {"UTF-16": "utf-16", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be"}
SIZE_MAX = ctypes.c_size_t(-1).value
ERRORS = {errno.EILSEQ: "EILSEQ", errno.EINVAL: "EINVAL", errno.E2BIG: "E2BIG"}


def units(order, *values, odd=b""):
    """Code units in `order` ("big" or "little"), and an odd last byte."""
    return b"".join(v.to_bytes(2, order) for v in values) + odd


def shapes(codeset):
    """(what, bytes) for the reader's shapes in the codeset's order; UTF-16's own ones with marks."""
    order = "little" if codeset == "UTF-16LE" else "big"

    def u(*values, odd=b""):
        return units(order, *values, odd=odd)

    rows = [
        ("empty", b""),
        ("ASCII", u(0x41, 0x42)),
        ("NUL", u(0x00, 0x41)),
        ("both sides of the surrogates", u(0xD7FF, 0xE000)),
        ("U+FFFE and U+FFFF after a character", u(0x41, 0xFFFE, 0xFFFF)),
        ("first and last pair", u(0xD800, 0xDC00, 0xDBFF, 0xDFFF)),
        ("a pair between units", u(0x41, 0xD840, 0xDC00, 0x42)),
        ("lone high", u(0xD800, 0x41)),
        ("lone low", u(0xDC00, 0x41)),
        ("lone low at the end", u(0x41, 0xDFFF)),
        ("high, high, low", u(0xD800, 0xDBFF, 0xDFFF)),
        ("low, then a pair", u(0xDC00, 0xD800, 0xDC00)),
        ("high, then U+FFFF", u(0xDBFF, 0xFFFF)),
        ("two lows", u(0xDC00, 0xDFFF, 0x41)),
        ("lone surrogates among characters", u(0x41, 0xD800, 0x42, 0xDC00, 0x43)),
        ("high at the end", u(0x41, 0xD800)),
        ("high and one byte at the end", u(0x41, 0xDBFF, odd=b"\xdc")),
        ("odd byte at the end", u(0x41, odd=b"\x42")),
        ("odd byte alone", b"\x42"),
        ("lone low, then an odd byte", u(0xDC00, odd=b"\x42")),
        ("U+FEFF after a character", u(0x41, 0xFEFF)),
    ]
    if codeset != "UTF-16":
        rows += [
            ("own mark first", u(0xFEFF, 0x41)),
            ("own mark alone", u(0xFEFF)),
            ("two own marks", u(0xFEFF, 0xFEFF, 0x41)),
            ("own mark, then a lone low", u(0xFEFF, 0xDC00, 0x41)),
            ("own mark, then a high at the end", u(0xFEFF, 0xD800)),
            ("the other order's mark first", u(0xFFFE, 0x41)),
        ]
        return rows
    # UTF-16: the same shapes after a big-endian mark (glibc and Python read a text without one in the
    # machine's order), then its own.
    rows = [(what, b"\xfe\xff" + data if data else data) for what, data in rows]
    be = lambda *v, odd=b"": units("big", *v, odd=odd)  # noqa: E731
    le = lambda *v, odd=b"": units("little", *v, odd=odd)  # noqa: E731
    rows += [
        ("big-endian mark", be(0xFEFF, 0x41, 0xD840, 0xDC00)),
        ("little-endian mark", le(0xFEFF, 0x41, 0xD840, 0xDC00)),
        ("no mark, big-endian text", be(0x4E2D, 0x41)),
        ("no mark, little-endian text", le(0x4E2D, 0x41)),
        ("mark alone", be(0xFEFF)),
        ("little-endian mark alone", le(0xFEFF)),
        ("two marks", be(0xFEFF, 0xFEFF)),
        ("two little-endian marks", le(0xFEFF, 0xFEFF)),
        ("big-endian mark, then the other", be(0xFEFF, 0xFFFE)),
        ("little-endian mark, then the other", le(0xFEFF, 0xFFFE)),
        ("little-endian mark, later U+FEFF", le(0xFEFF, 0x41, 0xFEFF, 0x42)),
        ("little-endian mark, then a lone low", le(0xFEFF, 0xDC00, 0x41)),
        ("little-endian mark, then lone high", le(0xFEFF, 0xD800, 0x41)),
        ("little-endian mark, then a high at the end", le(0xFEFF, 0x41, 0xD800)),
        ("little-endian mark, then an odd byte", le(0xFEFF, odd=b"\x41")),
    ]
    return rows


# Encoder inputs (text): the writer's marks and a character of each length.
ENCODE_TEXTS = [
    ("empty", ""),
    ("one character", "A"),
    ("characters and a pair", "A\u4e2d\U00020000"),
    ("U+FEFF after a character", "A\ufeff"),
    ("U+FFFE first", "\ufffe"),
]

# Every difference found: (codeset, oracle, kind, input, this codeset's answer, the oracle's). Kinds:
# "read" (a shape read, the input as hex), "write" (a text written), "sweep" (the sweeps' mark and
# order). Answers read "<stopping at the first illegal unit> | <going on after it>".
KNOWN = [
    # glibc and Python read a leading mark of UTF-16LE / UTF-16BE as U+FEFF; the module drops it.
    ("UTF-16LE", oracle, "read", inp, mine, theirs)
    for oracle in ("glibc", "python")
    for inp, mine, theirs in [
        ("FFFE4100", "U+0041 | U+0041", "U+FEFF U+0041 | U+FEFF U+0041"),
        ("FFFE", "nothing | nothing", "U+FEFF | U+FEFF"),
        ("FFFEFFFE4100", "U+FEFF U+0041 | U+FEFF U+0041", "U+FEFF U+FEFF U+0041 | U+FEFF U+FEFF U+0041"),
    ]
] + [
    ("UTF-16BE", oracle, "read", inp, mine, theirs)
    for oracle in ("glibc", "python")
    for inp, mine, theirs in [
        ("FEFF0041", "U+0041 | U+0041", "U+FEFF U+0041 | U+FEFF U+0041"),
        ("FEFF", "nothing | nothing", "U+FEFF | U+FEFF"),
        ("FEFFFEFF0041", "U+FEFF U+0041 | U+FEFF U+0041", "U+FEFF U+FEFF U+0041 | U+FEFF U+FEFF U+0041"),
    ]
] + [
    # The mark before a lone surrogate or a cut unit is kept by them, dropped by the module.
    ("UTF-16LE", "glibc", "read", "FFFE00DC4100", "EILSEQ at 2 | U+0041", "U+FEFF EILSEQ at 2 | U+FEFF U+0041"),
    ("UTF-16LE", "python", "read", "FFFE00DC4100", "EILSEQ at 2 | lone U+DC00 U+0041",
     "U+FEFF EILSEQ at 2 | U+FEFF lone U+DC00 U+0041"),
    ("UTF-16LE", "glibc", "read", "FFFE00D8", "EINVAL at 2 | cut", "U+FEFF EINVAL at 2 | U+FEFF cut"),
    ("UTF-16LE", "python", "read", "FFFE00D8", "EINVAL at 2 | cut", "U+FEFF EINVAL at 2 | U+FEFF cut"),
    ("UTF-16BE", "glibc", "read", "FEFFDC000041", "EILSEQ at 2 | U+0041", "U+FEFF EILSEQ at 2 | U+FEFF U+0041"),
    ("UTF-16BE", "python", "read", "FEFFDC000041", "EILSEQ at 2 | lone U+DC00 U+0041",
     "U+FEFF EILSEQ at 2 | U+FEFF lone U+DC00 U+0041"),
    ("UTF-16BE", "glibc", "read", "FEFFD800", "EINVAL at 2 | cut", "U+FEFF EINVAL at 2 | U+FEFF cut"),
    ("UTF-16BE", "python", "read", "FEFFD800", "EINVAL at 2 | cut", "U+FEFF EINVAL at 2 | U+FEFF cut"),
    # UTF-16 without a mark: the module reads big-endian (RFC 2781, as ICU does); glibc and Python the
    # machine's order, here little-endian.
    ("UTF-16", "glibc", "read", "4E2D0041", "U+4E2D U+0041 | U+4E2D U+0041", "U+2D4E U+4100 | U+2D4E U+4100"),
    ("UTF-16", "python", "read", "4E2D0041", "U+4E2D U+0041 | U+4E2D U+0041", "U+2D4E U+4100 | U+2D4E U+4100"),
    ("UTF-16", "glibc", "read", "2D4E4100", "U+2D4E U+4100 | U+2D4E U+4100", "U+4E2D U+0041 | U+4E2D U+0041"),
    ("UTF-16", "python", "read", "2D4E4100", "U+2D4E U+4100 | U+2D4E U+4100", "U+4E2D U+0041 | U+4E2D U+0041"),
] + [
    # As a target UTF-16 writes FE FF and big-endian units; glibc and Python FF FE and the machine's
    # order, here little-endian. Python writes its mark for an empty text too.
    ("UTF-16", oracle, "write", what, mine, theirs)
    for oracle in ("glibc", "python")
    for what, mine, theirs in [
        ("one character", "FEFF0041", "FFFE4100"),
        ("characters and a pair", "FEFF00414E2DD840DC00", "FFFE41002D4E40D800DC"),
        ("U+FEFF after a character", "FEFF0041FEFF", "FFFE4100FFFE"),
        ("U+FFFE first", "FEFFFFFE", "FFFEFEFF"),
    ]
] + [
    ("UTF-16", "python", "write", "empty", "nothing", "FFFE"),
    ("UTF-16", "glibc", "sweep", "write: mark and order", "FE FF, big-endian", "FF FE, little-endian"),
    ("UTF-16", "python", "sweep", "write: mark and order", "FE FF, big-endian", "FF FE, little-endian"),
]


def u_plus(c):
    return f"U+{c:04X}"


def run(command, data, who, ok=(0,)):
    try:
        p = subprocess.run(command, input=data, capture_output=True, check=False)
    except OSError as e:
        sys.exit(f"{who}: {e}")
    if p.returncode not in ok:
        sys.exit(f"{who} failed ({p.returncode}): {p.stderr.decode(errors='replace')[:500]}")
    return p


def utf8_tokens(out, order=None):
    """UTF-8 output as tokens: U+XXXX per character, "lone U+XXXX" per lone surrogate (passed through by
    Python, or the module's hex text IL--XXIL--YY of its two bytes in `order`)."""
    text = out.decode("utf-8", "surrogatepass")
    result, i = [], 0
    while i < len(text):
        if order and text.startswith("IL--", i) and text.startswith("IL--", i + 6):
            unit = bytes([int(text[i + 4:i + 6], 16), int(text[i + 10:i + 12], 16)])
            result.append("lone " + u_plus(int.from_bytes(unit, order)))
            i += 12
            continue
        c = ord(text[i])
        result.append(("lone " if 0xD800 <= c <= 0xDFFF else "") + u_plus(c))
        i += 1
    return result


def answer(tokens, end):
    return " ".join(tokens + ([end] if end else [])) or "nothing"


def unit_lines(data, order, count, who):
    """UTF-16 bytes split at each newline unit (2-byte aligned): one line per input."""
    lines, start = [], 0
    for i in range(0, len(data) - 1, 2):
        if int.from_bytes(data[i:i + 2], order) == NL:
            lines.append(data[start:i])
            start = i + 2
    if start != len(data) or len(lines) != count:
        sys.exit(f"{who}: {len(lines)} lines for {count} inputs")
    return lines


class Filter:
    """The codeset through codeset_filter."""

    def __init__(self, path, codeset):
        self.path, self.codeset = path, codeset

    def convert(self, direction, data, mode="drop"):
        """(output, None) or (output, (error, offset))."""
        p = run([self.path, self.codeset, direction, mode], data, "codeset_filter", ok=(0, 2))
        if p.returncode == 0:
            return p.stdout, None
        message = p.stderr.decode()
        prefix = "codeset_filter: stopped at input byte "
        if not message.startswith(prefix):
            sys.exit(f"codeset_filter: {message}")
        offset, reason = message[len(prefix):].strip().split(": ", 1)
        name = {os.strerror(n): e for n, e in ERRORS.items()}.get(reason, reason)
        return p.stdout, (name, int(offset))

    def read(self, data):
        order = "little" if self.codeset == "UTF-16LE" or (self.codeset == "UTF-16" and data[:2] == b"\xff\xfe") else "big"
        out, stop = self.convert("decode", data, "strict")
        strict = answer(utf8_tokens(out), stop and f"{stop[0]} at {stop[1]}")
        return strict, order

    def going_on(self, data, order, lone_as_tokens):
        """Going on after illegal units: shown (hex text) or dropped; a cut end as "cut"."""
        out, stop = self.convert("decode", data, "hex" if lone_as_tokens else "drop")
        if stop and stop[0] != "EINVAL":
            sys.exit(f"codeset_filter: {stop} going on after illegal units")
        return answer(utf8_tokens(out, order if lone_as_tokens else None), stop and "cut")


class Python:
    name = "python"

    def __init__(self, codeset):
        self.codec = PYTHON_CODEC[codeset]
        self.decode = {"UTF-16": codecs.utf_16_decode, "UTF-16LE": codecs.utf_16_le_decode,
                       "UTF-16BE": codecs.utf_16_be_decode}[codeset]

    def available(self):
        return True

    def decode_all(self, data):
        return data.decode(self.codec, "surrogatepass").encode("utf-8", "surrogatepass")

    def encode_all(self, text):
        return text.encode(self.codec)

    def encode_as(self, text, codeset):
        return text.encode(PYTHON_CODEC[codeset])

    def read(self, data):
        """Read as a stream (final=False): a cut last unit is held back, as the module holds it back. The
        codec's own function, not its incremental decoder: that one refuses a utf-16 text without a mark,
        which the codec reads in the machine's order."""
        try:
            text, consumed = self.decode(data, "strict", False)
        except UnicodeDecodeError as e:
            before = self.decode(data[:e.start], "strict", False)[0]
            return answer(utf8_tokens(before.encode("utf-8")), f"EILSEQ at {e.start}")
        return answer(utf8_tokens(text.encode("utf-8")), consumed < len(data) and f"EINVAL at {consumed}")

    def going_on(self, data):
        text, consumed = self.decode(data, "surrogatepass", False)
        return answer(utf8_tokens(text.encode("utf-8", "surrogatepass")), consumed < len(data) and "cut")


class Glibc:
    name = "glibc"

    def __init__(self, codeset, iconv_program):
        self.codeset, self.program = codeset, iconv_program
        libc = ctypes.CDLL(None, use_errno=True)
        self.iconv_open = libc.iconv_open
        self.iconv_open.restype = ctypes.c_void_p
        self.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv = libc.iconv
        self.iconv.restype = ctypes.c_size_t
        self.iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)] * 2
        self.iconv_close = libc.iconv_close
        self.iconv_close.argtypes = [ctypes.c_void_p]

    def available(self):
        return shutil.which(self.program) is not None

    def decode_all(self, data):
        return run([self.program, "-c", "-f", self.codeset, "-t", "UTF-8"], data, "iconv", ok=(0, 1)).stdout

    def encode_all(self, text):
        return self.encode_as(text, self.codeset)

    def encode_as(self, text, codeset):
        return run([self.program, "-f", "UTF-8", "-t", codeset], text.encode("utf-8"), "iconv").stdout

    def read(self, data):
        """One iconv(3) call on a fresh descriptor: what it wrote, where it stopped and why."""
        cd = self.iconv_open(b"UTF-8", self.codeset.encode())
        if cd is None or cd == ctypes.c_void_p(-1).value:
            sys.exit(f"iconv_open UTF-8 <- {self.codeset} failed")
        src = ctypes.create_string_buffer(data, len(data) + 1)
        dst = ctypes.create_string_buffer(4 * len(data) + 16)
        ip, il = ctypes.c_void_p(ctypes.addressof(src)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_void_p(ctypes.addressof(dst)), ctypes.c_size_t(len(dst))
        ctypes.set_errno(0)
        r = self.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        error = ERRORS.get(ctypes.get_errno(), str(ctypes.get_errno())) if r == SIZE_MAX else None
        self.iconv_close(cd)
        out = dst.raw[:op.value - ctypes.addressof(dst)]
        return answer(utf8_tokens(out), error and f"{error} at {ip.value - ctypes.addressof(src)}")

    def going_on(self, data):
        """iconv(1) -c: illegal units dropped; a cut end is reported as incomplete."""
        p = run([self.program, "-c", "-f", self.codeset, "-t", "UTF-8"], data, "iconv", ok=(0, 1))
        cut = p.returncode == 1 and b"incomplete character" in p.stderr
        if p.returncode == 1 and not cut:
            sys.exit(f"iconv -c: {p.stderr.decode(errors='replace')[:300]}")
        return answer(utf8_tokens(p.stdout), cut and "cut")


def unit_values(data, order):
    """The code units of UTF-16 bytes in `order`, as an array of their values."""
    values = array.array("H", data[:len(data) // 2 * 2])
    if order != sys.byteorder:
        values.byteswap()
    return values


def scalar_values():
    return [c for c in range(0x110000) if c != NL and not 0xD800 <= c <= 0xDFFF]


def sweeps(codeset, mine, oracle, found):
    """Every scalar value read and written as one text; each line's answer compared."""
    values = scalar_values()
    text = "".join(chr(c) + "\n" for c in values)
    # Reading: the text in each order the codeset reads, UTF-16 with either mark.
    orders = {"UTF-16LE": [("little", b"")], "UTF-16BE": [("big", b"")],
              "UTF-16": [("big", b"\xfe\xff"), ("little", b"\xff\xfe")]}[codeset]
    for order, mark in orders:
        data = mark + text.encode("utf-16-le" if order == "little" else "utf-16-be")
        a, b = mine.convert("decode", data)[0], oracle.decode_all(data)
        if a == b:
            continue
        a, b = a.split(b"\n"), b.split(b"\n")
        if len(a) != len(values) + 1 or len(b) != len(values) + 1:
            sys.exit(f"read sweep ({order}): {len(a) - 1} and {len(b) - 1} lines for {len(values)} values")
        for c, x, y in zip(values, a, b):
            if x != y:
                found[("sweep", f"read {order} {u_plus(c)}")] = (" ".join(utf8_tokens(x)), " ".join(utf8_tokens(y)))
    # Writing: UTF-16 states its order by its mark; each line's units are compared as values, read in
    # the order of the output they are in.
    written = []
    for out in (mine.convert("encode", text.encode("utf-8"))[0], oracle.encode_all(text)):
        order, mark = ("little" if codeset == "UTF-16LE" else "big"), "no mark"
        if codeset == "UTF-16" and out[:2] in (b"\xfe\xff", b"\xff\xfe"):
            order = "big" if out[:2] == b"\xfe\xff" else "little"
            mark, out = f"{out[:2].hex(' ').upper()}, {order}-endian", out[2:]
        written.append((mark, unit_values(out, order), out, order))
    if written[0][0] != written[1][0]:
        found[("sweep", "write: mark and order")] = (written[0][0], written[1][0])
    if written[0][1] == written[1][1]:
        return
    lines = [[tuple(int.from_bytes(line[k:k + 2], order) for k in range(0, len(line), 2))
              for line in unit_lines(out, order, len(values), "write sweep")] for _, _, out, order in written]
    for c, x, y in zip(values, *lines):
        if x != y:
            found[("sweep", f"write {u_plus(c)}")] = (" ".join(map(u_plus, x)), " ".join(map(u_plus, y)))


class Module:
    """A built module, loaded and driven as a host does: one converter, one call on the whole input."""

    def __init__(self, path):
        lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL, use_errno=True)
        self.open = lib._icv_open
        self.open.restype = ctypes.c_void_p
        self.iconv = lib._icv_iconv
        self.iconv.restype = ctypes.c_size_t
        self.iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)] * 2
        self.close = lib._icv_close
        self.close.argtypes = [ctypes.c_void_p]

    def convert(self, data):
        """What it writes for `data`, which it must convert whole."""
        cd = self.open()
        if cd is None or cd == ctypes.c_void_p(-1).value:
            sys.exit("_icv_open failed")
        src = ctypes.create_string_buffer(data, len(data) + 1)
        dst = ctypes.create_string_buffer(2 * len(data) + 16)  # no character here takes more
        ip, il = ctypes.c_void_p(ctypes.addressof(src)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_void_p(ctypes.addressof(dst)), ctypes.c_size_t(len(dst))
        r = self.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        self.close(cd)
        if r == SIZE_MAX or il.value != 0:
            sys.exit(f"module stopped at input byte {len(data) - il.value}, errno {ctypes.get_errno()}")
        return dst.raw[:op.value - ctypes.addressof(dst)]


def through_modules(codeset, args, oracle, found):
    """Every scalar value through the pair modules with GB 18030, the text in the oracle's UTF-16 (for
    UTF-16, with the mark and order it writes): to GB 18030 as the GB 18030 codeset writes it (which
    codeset_oracle_test.py holds against Python, Java and glibc), and back as the oracle writes the text
    (UTF-16 as the oracle writes UTF-16BE, after FE FF)."""
    there = Module(os.path.join(args.modules, f"{codeset}%GB18030.so"))
    back = Module(os.path.join(args.modules, f"GB18030%{codeset}.so"))
    values = scalar_values()
    text = "".join(chr(c) + "\n" for c in values)
    gb18030 = Filter(args.filter, "GB18030").convert("encode", text.encode("utf-8"), "strict")[0]
    want_back = (b"\xfe\xff" + oracle.encode_as(text, "UTF-16BE")) if codeset == "UTF-16" else oracle.encode_all(text)
    for what, got, want in [(f"{codeset}%GB18030", there.convert(oracle.encode_all(text)), gb18030),
                            (f"GB18030%{codeset}", back.convert(gb18030), want_back)]:
        if got != want:
            at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            found[("modules", what)] = (got[at:at + 8].hex().upper(), want[at:at + 8].hex().upper())


def differences(codeset, args, oracle):
    mine = Filter(args.filter, codeset)
    found = {}
    sweeps(codeset, mine, oracle, found)
    if args.modules:
        through_modules(codeset, args, oracle, found)
    for what, data in shapes(codeset):
        strict, order = mine.read(data)
        theirs_strict = oracle.read(data)
        lone_as_tokens = oracle.name == "python"
        going = mine.going_on(data, order, lone_as_tokens)
        theirs_going = oracle.going_on(data)
        a, b = f"{strict} | {going}", f"{theirs_strict} | {theirs_going}"
        if a != b:
            found[("read", data.hex().upper())] = (a, b)
    for what, text in ENCODE_TEXTS:
        a = mine.convert("encode", text.encode("utf-8"), "strict")[0].hex().upper() or "nothing"
        b = oracle.encode_all(text).hex().upper() or "nothing"
        if a != b:
            found[("write", what)] = (a, b)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filter", required=True, help="the codeset_filter program")
    parser.add_argument("--iconv", default="iconv", help="the system's iconv(1)")
    parser.add_argument("--modules", help="the directory of the built modules, to convert through them too")
    parser.add_argument("--print", action="store_true", help="print the differences as KNOWN rows")
    parser.add_argument("codeset", choices=("UTF-16", "UTF-16LE", "UTF-16BE"))
    parser.add_argument("oracle", choices=("glibc", "python"))
    args = parser.parse_args()

    started = time.monotonic()
    oracle = Python(args.codeset) if args.oracle == "python" else Glibc(args.codeset, args.iconv)
    if not oracle.available():
        print(f"skipped: no {args.oracle}")
        return SKIP
    if sys.byteorder != "little" and args.codeset == "UTF-16":
        print("skipped: the known differences of UTF-16 are those of a little-endian machine")
        return SKIP
    found = differences(args.codeset, args, oracle)
    if args.print:
        for (kind, key), (a, b) in sorted(found.items()):
            print(f'    ("{args.codeset}", "{args.oracle}", "{kind}", "{key}", "{a}", "{b}"),')
        return 0
    known = {(kind, key): (a, b) for cs, o, kind, key, a, b in KNOWN if cs == args.codeset and o == args.oracle}
    failures = []
    for k in sorted(set(found) | set(known)):
        if k not in known:
            failures.append(f"{k[0]} {k[1]}: this codeset {found[k][0]!r}, {args.oracle} {found[k][1]!r} (not known)")
        elif k not in found:
            failures.append(f"{k[0]} {k[1]}: known as {known[k][0]!r} / {known[k][1]!r}, now both agree")
        elif found[k] != known[k]:
            failures.append(f"{k[0]} {k[1]}: known as {known[k][0]!r} / {known[k][1]!r}, now {found[k][0]!r} / {found[k][1]!r}")
    for line in failures[:40]:
        print(line)
    if failures:
        print(f"{len(failures)} rows differ from the known differences")
        return 1
    print(f"{args.codeset} against {args.oracle}: {len(found)} known differences, all else agrees "
          f"({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
