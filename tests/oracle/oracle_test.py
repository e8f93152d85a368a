#!/usr/bin/env python3
"""Compares a built conversion module with independent converters: Python's codecs and the system's iconv.

    python3 oracle_test.py --modules build/default/modules GB2312%UTF-8

The module is loaded with ctypes and driven through its entry points, as a host does. On each input,
the module, Python and iconv(3) each give an answer: what they write, where they stop and why (EILSEQ,
EINVAL), and the input bytes that became "?" because the target lacks the character (the module's
result). Python decodes as a stream (an incremental decoder, final=False), so that a cut last
character is held back as the module holds it back; where the target is GB2312, iconv(3) goes on after
each valid character it refuses, with "?" in its place, as the module does by default. Where an input
has an illegal sequence, the module with ICVF_SUBST_ILLEGAL must write what Python writes with
errors='replace', "?" in place of each U+FFFD.

Whole texts (the zh_CN catalogs, all of Unicode) go through the module, Python and iconv(1).

Every input on which they are known to differ is in KNOWN_DIFFERENCES with each one's answer: there
the test checks that each still answers as recorded, everywhere else that all of them agree. The
program exits with 0 when they do, 1 when they do not, and 77 (a skipped test) when the module is not
one this build makes.
"""
import argparse
import codecs
import ctypes
import errno
import os
import random
import subprocess
import sys
import time
from collections import namedtuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import build_corpus  # noqa: E402

SKIP = 77
ICVF_SUBST_ILLEGAL = 0x2
ICVF_DROP_NON_ID = 0x800
SIZE_MAX = ctypes.c_size_t(-1).value
ERRORS = {errno.EILSEQ: "EILSEQ", errno.EINVAL: "EINVAL", errno.E2BIG: "E2BIG"}

# Each codeset a module converts: Python's codec, the system's name.
CODESETS = {"GB2312": ("gb2312", "GB2312"), "UCS-2BE": ("utf-16-be", "UCS-2BE"), "UTF-8": ("utf-8", "UTF-8")}
BINDINGS = ("GB2312%UCS-2BE", "GB2312%UTF-8", "UTF-8%GB2312")

# An answer: the bytes written, the input offset where the conversion stopped, the error that stopped
# it (None when it converted everything) and the input bytes converted non-identically (None after an
# error, when the module's result says only that it failed).
Outcome = namedtuple("Outcome", "out stop error count")


def error_name(number):
    return ERRORS.get(number, errno.errorcode.get(number, str(number)))


def iconv_args(lib, name, restype):
    """Declares `name` of `lib` as an iconv(3)-like function taking in and out pointers and lengths."""
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)] * 2
    return f


class Buffers:
    """An input and an output buffer with the pointers and lengths an iconv(3) call moves."""

    def __init__(self, data):
        self.src = ctypes.create_string_buffer(data, len(data) + 1)
        self.dst = ctypes.create_string_buffer(4 * len(data) + 16)  # no target here takes more
        self.ip, self.il = ctypes.c_void_p(ctypes.addressof(self.src)), ctypes.c_size_t(len(data))
        self.op, self.ol = ctypes.c_void_p(ctypes.addressof(self.dst)), ctypes.c_size_t(len(self.dst))

    def args(self):
        return ctypes.byref(self.ip), ctypes.byref(self.il), ctypes.byref(self.op), ctypes.byref(self.ol)

    def flush_args(self):
        return None, None, ctypes.byref(self.op), ctypes.byref(self.ol)

    def consumed(self):
        return self.ip.value - ctypes.addressof(self.src)

    def written(self):
        return self.dst.raw[:self.op.value - ctypes.addressof(self.dst)]


class Module:
    """A built module, loaded as a host loads it: one converter per flag word, reset before each input."""

    def __init__(self, path):
        lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL, use_errno=True)
        self.open_attr = lib._icv_open_attr
        self.open_attr.restype = ctypes.c_void_p
        self.open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.iconv = iconv_args(lib, "_icv_iconv", ctypes.c_size_t)
        self.close = lib._icv_close
        self.close.restype = None
        self.close.argtypes = [ctypes.c_void_p]
        self.converters = {}

    def converter(self, flags):
        if flags not in self.converters:
            cd = self.open_attr(flags, None)
            if cd is None or cd == ctypes.c_void_p(-1).value:
                raise RuntimeError(f"_icv_open_attr({flags:#x}) failed")
            self.converters[flags] = cd
        return self.converters[flags]

    def convert(self, data, flags=0):
        cd = self.converter(flags)
        self.iconv(cd, None, None, None, None)
        b = Buffers(data)
        ctypes.set_errno(0)
        r = self.iconv(cd, *b.args())
        error = error_name(ctypes.get_errno()) if r == SIZE_MAX else None
        if error is None and self.iconv(cd, *b.flush_args()) == SIZE_MAX:
            error = "reset " + error_name(ctypes.get_errno())
        return Outcome(b.written(), b.consumed(), error, None if error else r)

    def release(self):
        for cd in self.converters.values():
            self.close(cd)
        self.converters = {}


class SystemIconv:
    """The system's iconv(3). With `refused_as_question_mark` (a UTF-8 source), a valid character it
    refuses is written as "?" and counted as non-identical, and the conversion goes on."""

    def __init__(self, to, frm, refused_as_question_mark):
        libc = ctypes.CDLL(None, use_errno=True)
        iconv_open = libc.iconv_open
        iconv_open.restype = ctypes.c_void_p
        iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv = iconv_args(libc, "iconv", ctypes.c_size_t)
        self.cd = iconv_open(to.encode(), frm.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            raise RuntimeError(f"iconv_open {frm} -> {to}")
        self.replacing = refused_as_question_mark

    def convert(self, data):
        self.iconv(self.cd, None, None, None, None)
        b = Buffers(data)
        count, error = 0, None
        while b.il.value:
            ctypes.set_errno(0)
            if self.iconv(self.cd, *b.args()) != SIZE_MAX:
                continue
            error = error_name(ctypes.get_errno())
            width = utf8_char_width(data, b.consumed()) if self.replacing and error == "EILSEQ" else 0
            if not width:
                break
            ctypes.memmove(b.op.value, b"?", 1)
            b.op.value += 1
            b.ol.value -= 1
            b.ip.value += width
            b.il.value -= width
            count += width
            error = None
        if error is None:
            self.iconv(self.cd, *b.flush_args())
        return Outcome(b.written(), b.consumed(), error, None if error else count)


def utf8_char_width(data, at):
    """The length of the valid UTF-8 character at `at`, 0 when none starts there."""
    lead = data[at]
    width = 1 if lead < 0x80 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
    try:
        return width if len(data[at:at + width].decode("utf-8")) == 1 else 0
    except UnicodeDecodeError:
        return 0


# errors='replace', with "?" in place of U+FFFD: the same illegal sequences replaced, by a character that
# no target lacks (the module does not count its "?" as non-identical either).
codecs.register_error("icv-oracle-question-mark", lambda e: ("?", e.end))
CUT_REASONS = ("unexpected end of data", "incomplete multibyte sequence")


def python_convert(data, source, target, errors="strict"):
    """`data` decoded by Python's `source` codec as a stream, then encoded by `target` with "?" for
    each character it lacks. errors="?": each illegal sequence becomes "?"."""
    handler = "icv-oracle-question-mark" if errors == "?" else "strict"
    decoder = codecs.getincrementaldecoder(source)(handler)
    try:
        text = decoder.decode(data, final=False)
    except UnicodeDecodeError as e:
        return Outcome(encode(data[:e.start].decode(source), target)[0], e.start, "EILSEQ", None)
    if errors == "?" and b"\xef\xbf\xbd" not in data:  # the handler replaces what 'replace' replaces
        replaced = codecs.getincrementaldecoder(source)("replace").decode(data, final=False)
        assert replaced.replace("\ufffd", "?") == text, (data, replaced, text)
    held = decoder.getstate()[0]
    # The stream decoder also holds back some starts that cannot go on (UTF-8 ED A0): Python's final
    # decoding tells those from a cut character.
    if held and not python_cut(held, source):
        try:
            text += held.decode(source, handler)
        except UnicodeDecodeError as e:
            return Outcome(encode(text, target)[0], len(data) - len(held) + e.start, "EILSEQ", None)
        held = b""
    out, count = encode(text, target)
    return Outcome(out, len(data) - len(held), "EINVAL" if held else None, None if held else count)


def python_cut(tail, source):
    """Whether Python's final decoding finds `tail` one cut character."""
    try:
        tail.decode(source)
        return False
    except UnicodeDecodeError as e:
        return e.start == 0 and e.end == len(tail) and e.reason in CUT_REASONS


def glibc_holds_back(data):
    """Whether `data` ends as the inputs of GLIBC_CUT do: a lead C2-FD and fewer continuation bytes
    than it announces, which are no cut character."""
    for back in range(1, min(len(data), 6) + 1):
        lead = data[-back]
        if 0x80 <= lead < 0xC0:
            continue
        announced = 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4 if lead < 0xF8 else 5 if lead < 0xFC else 6
        return 0xC2 <= lead <= 0xFD and back < announced and not python_cut(data[-back:], "utf-8")
    return False


def encode(text, target):
    """`text` in `target` with "?" for each character it lacks, and the UTF-8 bytes of those characters."""
    lacked = []

    def question_mark(e):
        lacked.append(e.object[e.start:e.end])
        return "?" * (e.end - e.start), e.end

    codecs.register_error("icv-oracle-lacked", question_mark)
    out = text.encode(target, "icv-oracle-lacked")
    return out, sum(len(c.encode("utf-8")) for c in lacked)


# ---------------------------------------------------------------------------------------------------
# Answers as the table of known differences writes them


def tokens(out, target):
    """The characters written: printable ASCII as itself, a GB2312 character as its bytes in hex, any
    other character as U+XXXX."""
    if target != "gb2312":
        return [c if " " < c < "\x7f" else f"U+{ord(c):04X}" for c in out.decode(target)]
    result, i = [], 0
    while i < len(out):
        if out[i] < 0x80:
            result.append(chr(out[i]) if 0x20 < out[i] < 0x7F else f"U+{out[i]:04X}")
            i += 1
        else:
            result.append(out[i:i + 2].hex().upper())
            i += 2
    return result


def render(o, target):
    parts = tokens(o.out, target)
    if o.error:
        parts.append(f"{o.error} at {o.stop}")
    if o.count:
        parts.append(f"(non-identical {o.count})")
    return " ".join(parts) or "nothing"


def render_answer(strict, with_question_mark, target):
    """The answer and, where it is an illegal sequence, the answer with "?" for it."""
    text = render(strict, target)
    if with_question_mark is not None:
        text += " | with ?: " + render(with_question_mark, target)
    return text


# ---------------------------------------------------------------------------------------------------
# The known differences: the inputs on which the module, Python and iconv(3) answer differently, with
# each one's answer. The module's "with ?" answer is the one with ICVF_SUBST_ILLEGAL, Python's the one
# with errors='replace' (written with "?" for U+FFFD). A row for GB2312 as the source holds for the
# targets UCS-2BE and UTF-8 alike (the answers are characters).

Known = namedtuple("Known", "bindings what inputs module python iconv reason")

GB_LEADS = range(0xA1, 0xF8)
GB_TRAILS = range(0xA1, 0xFF)
FIRSTS = range(0x81, 0xFF)  # the first bytes of GBK's and GB 18030's codes
SECONDS = [*range(0x40, 0x7F), *range(0x80, 0xFF)]  # the second bytes of their two-byte codes
DIGITS = range(0x30, 0x3A)  # the second and fourth bytes of GB 18030's four-byte codes
ILLEGAL_BYTES = [0x80, 0xFF]  # the bytes that start no unit
HELD_BY_ALL = [0x8E, 0x8F, *range(0xA1, 0xFF)]  # a last byte that the module, Python and glibc all hold back
# After a GB2312 input: a character that no unit takes as its second byte (a letter would be one of GBK's).
END = b"."
FOUR_BYTE_FIRSTS = [0x81, 0x8E, 0xA0, 0xA1, 0xB0, 0xF7, 0xF8, 0xFE]  # a sample of first and third bytes
FROM_GB = ("GB2312%UCS-2BE", "GB2312%UTF-8")
TO_GB = ("UTF-8%GB2312",)
PUA_CELLS = [bytes([0xD7, t]) for t in range(0xFA, 0xFF)]


def python_empty_cells():
    """The cells of GB 2312 that Python's gb2312 decoder refuses."""
    empty = []
    for lead in GB_LEADS:
        for trail in GB_TRAILS:
            try:
                bytes([lead, trail]).decode("gb2312")
            except UnicodeDecodeError:
                empty.append(bytes([lead, trail]))
    return empty


EMPTY_CELLS = [c for c in python_empty_cells() if c not in PUA_CELLS]
assert len(EMPTY_CELLS) == 728, len(EMPTY_CELLS)

GB18030_VALUES = "the module's table has GB 18030's values here; Python's gb2312 and glibc's GB2312 the older mapping"
ONE_BYTE_AFTER_ILLEGAL = ("Python's decoder goes on one byte after the start of any illegal sequence, so it "
                          "replaces the two bytes one at a time; the module takes them as one illegal sequence")
GBK_UNIT = ("the module takes a byte 81-FE and a byte 40-7E or 80-FE as one illegal unit, the shape of GBK's "
            "two-byte codes, and replaces it once; Python's decoder goes on one byte after the start of any "
            "illegal sequence, so it replaces the first byte and reads the second again")
GB18030_UNIT = ("the module takes 81-FE 30-39 81-FE 30-39, the shape of GB 18030's four-byte codes, as one illegal "
                "unit; Python goes on one byte after each illegal byte and reads the digits as ASCII")
GB18030_CUT = ("the beginning of a GB 18030 four-byte code, cut by the end: the module holds it back as incomplete; "
               "Python and glibc refuse the first byte at once")
BOM = ("the module drops a BOM at the start of the text, and only there; Python's utf-8 and glibc's UTF-8 read "
       "U+FEFF, which GB2312 lacks (Python's utf-8-sig would drop it)")
GLIBC_CUT = ("glibc's UTF-8 decoder holds back, at the end of the input, a lead byte and fewer continuation bytes "
             "80-BF than the lead announces, without the narrower range of the second byte after E0, ED, F0 "
             "and F4, and with F5-FD as the leads of the original four- to six-byte forms; by RFC 3629 each "
             "of these is illegal at once, as Python finds")

KNOWN_DIFFERENCES = [
    Known(FROM_GB, "A1A4 .", [b"\xa1\xa4" + END], "U+00B7 .", "U+30FB .", "U+30FB .", GB18030_VALUES),
    Known(FROM_GB, "A1AA .", [b"\xa1\xaa" + END], "U+2014 .", "U+2015 .", "U+2015 .", GB18030_VALUES),
    *[Known(FROM_GB, f"{cell.hex().upper()} .", [cell + END], f"U+{0xE810 + i:04X} .",
            "EILSEQ at 0 | with ?: ? ? .", "EILSEQ at 0",
            "GB 2312 leaves D7FA-D7FE empty; the module's table has GB 18030's private-use values")
      for i, cell in enumerate(PUA_CELLS)],
    Known(FROM_GB, "each of the 728 empty cells (AAA1 ...), then .", [c + END for c in EMPTY_CELLS],
          "EILSEQ at 0 | with ?: ? .", "EILSEQ at 0 | with ?: ? ? .", "EILSEQ at 0", ONE_BYTE_AFTER_ILLEGAL),
    Known(FROM_GB, "81-FE and 80-FE outside the cells (leads A1-F7, trails A1-FE), then .",
          [bytes([a, b]) + END for a in FIRSTS for b in range(0x80, 0xFF) if a not in GB_LEADS or b not in GB_TRAILS],
          "EILSEQ at 0 | with ?: ? .", "EILSEQ at 0 | with ?: ? ? .", "EILSEQ at 0", GBK_UNIT),
    *[Known(FROM_GB, f"81-FE {b:02X}, then .", [bytes([a, b]) + END for a in FIRSTS],
            "EILSEQ at 0 | with ?: ? .", f"EILSEQ at 0 | with ?: ? {chr(b)} .", "EILSEQ at 0", GBK_UNIT)
      for b in range(0x40, 0x7F)],
    *[Known(FROM_GB, f"{{{FOUR_BYTE_FIRSTS[0]:02X} ... {FOUR_BYTE_FIRSTS[-1]:02X}}} {d:02X} {{...}} {e:02X}, then .",
            [bytes([a, d, c, e]) + END for a in FOUR_BYTE_FIRSTS for c in FOUR_BYTE_FIRSTS],
            "EILSEQ at 0 | with ?: ? .", f"EILSEQ at 0 | with ?: ? {chr(d)} ? {chr(e)} .", "EILSEQ at 0",
            GB18030_UNIT)
      for d in (0x30, 0x39) for e in (0x30, 0x39)],
    Known(FROM_GB, "80 or FF, last", [bytes([b]) for b in ILLEGAL_BYTES],
          "EILSEQ at 0 | with ?: ?", "EINVAL at 0", "EILSEQ at 0",
          "the byte starts no unit; Python's multibyte decoders hold back any last byte 80-FF"),
    Known(FROM_GB, "81-8D or 90-A0, last", [bytes([b]) for b in FIRSTS if b not in HELD_BY_ALL],
          "EINVAL at 0", "EINVAL at 0", "EILSEQ at 0",
          "a first byte of GBK and GB 18030, cut by the end, which the module and Python hold back; glibc's "
          "GB2312 refuses it at once (it holds back only 8E, 8F, EUC's single shifts, and A1-FE)"),
    *[Known(FROM_GB, f"81-FE {d:02X}, last", [bytes([a, d]) for a in FIRSTS],
            "EINVAL at 0", f"EILSEQ at 0 | with ?: ? {chr(d)}", "EILSEQ at 0", GB18030_CUT)
      for d in DIGITS],
    *[Known(FROM_GB, f"{{{FOUR_BYTE_FIRSTS[0]:02X} ... {FOUR_BYTE_FIRSTS[-1]:02X}}} {d:02X} {{...}}, last",
            [bytes([a, d, c]) for a in FOUR_BYTE_FIRSTS for c in FOUR_BYTE_FIRSTS],
            "EINVAL at 0", f"EILSEQ at 0 | with ?: ? {chr(d)} EINVAL at 2", "EILSEQ at 0", GB18030_CUT)
      for d in (0x30, 0x39)],
    Known(TO_GB, "U+00B7 (C2B7)", ["\u00b7".encode()], "A1A4", "? (non-identical 2)", "? (non-identical 2)",
          GB18030_VALUES),
    Known(TO_GB, "U+30FB (E383BB)", ["\u30fb".encode()], "? (non-identical 3)", "A1A4", "A1A4", GB18030_VALUES),
    Known(TO_GB, "U+2014 (E28094)", ["\u2014".encode()], "A1AA", "? (non-identical 3)", "? (non-identical 3)",
          GB18030_VALUES),
    Known(TO_GB, "U+2015 (E28095)", ["\u2015".encode()], "? (non-identical 3)", "A1AA", "A1AA", GB18030_VALUES),
    *[Known(TO_GB, f"U+{0xE810 + i:04X}", [chr(0xE810 + i).encode()], cell.hex().upper(), "? (non-identical 3)",
            "? (non-identical 3)", "GB 18030's private-use values, in the module's table only")
      for i, cell in enumerate(PUA_CELLS)],
    *[Known(TO_GB, what, [data], module, python, python, BOM)
      for what, data, module, python in [
          ("EF BB BF A (a BOM, then A)", b"\xef\xbb\xbfA", "A", "? A (non-identical 3)"),
          ("EF BB BF (a BOM alone)", b"\xef\xbb\xbf", "nothing", "? (non-identical 3)"),
          ("EF BB BF EF BB BF (two BOMs)", b"\xef\xbb\xbf\xef\xbb\xbf", "? (non-identical 3)", "? ? (non-identical 6)")]],
    Known(TO_GB, "F5-FD, last", [bytes([b]) for b in range(0xF5, 0xFE)],
          "EILSEQ at 0 | with ?: ?", "EILSEQ at 0 | with ?: ?", "EINVAL at 0", GLIBC_CUT),
    *[Known(TO_GB, what + ", last", inputs, "EILSEQ at 0 | with ?: " + " ".join("?" * n),
            "EILSEQ at 0 | with ?: " + " ".join("?" * n), "EINVAL at 0", GLIBC_CUT)
      for n, what, inputs in [
          (2, "E0 80-9F, ED A0-BF, F0 80-8F, F4 90-BF, F5-FD 80-BF",
           [b"\xe0\x80", b"\xe0\x9f", b"\xed\xa0", b"\xed\xbf", b"\xf0\x80", b"\xf0\x8f", b"\xf4\x90",
            b"\xf4\xbf", b"\xf5\x80", b"\xf7\xbf", b"\xf8\x88", b"\xfb\xbf", b"\xfc\x84", b"\xfd\xbf"]),
          (3, "F0 80 80, F4 90 80, F5-FD 80 80",
           [b"\xf0\x80\x80", b"\xf4\x90\x80", b"\xf5\x80\x80", b"\xf8\x88\x80", b"\xfc\x84\x80"]),
          (4, "F8-FD and three bytes 80-BF", [b"\xf8\x88\x80\x80", b"\xfc\x84\x80\x80"]),
          (5, "FC-FD and four bytes 80-BF", [b"\xfc\x84\x80\x80\x80", b"\xfd\xbf\xbf\xbf\xbf"])]],
]

# The characters whose mapping differs, kept out of generated text, whole texts and the corpus.
MAPPING_DIFFERENCES = set("\u00b7\u30fb\u2014\u2015") | {chr(c) for c in range(0xE810, 0xE815)}


# ---------------------------------------------------------------------------------------------------
# Inputs


def gb2312_inputs():
    """Every cell of GB 2312, then "."; the classes of first and second bytes."""
    cells = [bytes([lead, trail]) + END for lead in GB_LEADS for trail in GB_TRAILS]
    assert len(cells) == 8178
    firsts = [0x00, 0x41, 0x7F, 0x80, 0x81, 0x8E, 0xA0, 0xA1, 0xAA, 0xB0, 0xD7, 0xF7, 0xF8, 0xFE, 0xFF]
    seconds = [0x00, 0x0A, 0x2F, 0x30, 0x39, 0x3A, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0xA0, 0xA1, 0xB0, 0xFA,
               0xFE, 0xFF]
    classes = [bytes([a]) for a in firsts] + [bytes([a, b]) + END for a in firsts for b in seconds]
    # Last after a character (a last byte that not all hold back is a known difference, alone).
    classes += [b"Z" + bytes([a]) for a in firsts if a < 0x80 or a in HELD_BY_ALL]
    return cells, classes


def gb2312_unit(data, at):
    """The length of the unit the module reads at `at` (0: cut by the end) and whether it is a character."""
    def is_in(i, values):
        return i < len(data) and data[i] in values

    if data[at] < 0x80:
        return 1, True
    if data[at] not in FIRSTS:
        return 1, False
    if at + 1 == len(data):
        return 0, False
    if data[at + 1] in SECONDS:
        return 2, data[at] in GB_LEADS and data[at + 1] in GB_TRAILS
    if data[at + 1] not in DIGITS:
        return 1, False
    if at + 2 == len(data):
        return 0, False
    if not is_in(at + 2, FIRSTS):
        return 1, False
    if at + 3 == len(data):
        return 0, False
    return (4 if is_in(at + 3, DIGITS) else 1), False


def like_python(data, unlike):
    """Whether the module's units in `data` are those Python's decoder finds, with none of the characters
    `unlike`: every illegal unit one byte long, and a cut unit only a single byte that all hold back."""
    at = 0
    while at < len(data):
        length, character = gb2312_unit(data, at)
        if length == 0:
            return len(data) - at == 1 and data[at] in HELD_BY_ALL
        if length > 1 and (not character or data[at:at + 2] in unlike):
            return False
        at += length
    return True


def gb2312_sequences(seed, count):
    """Random GB2312 text with illegal bytes mixed in, ending with Z or a cut character: does each
    converter stop where the others do, and read on at the same place after a "?". Texts with units the
    module reads otherwise than Python (the known differences) are left out."""
    rng = random.Random(seed)
    unlike = set(PUA_CELLS) | set(EMPTY_CELLS) | {b"\xa1\xa4", b"\xa1\xaa"}
    valid = [c for c in (bytes([lead, trail]) for lead in GB_LEADS for trail in GB_TRAILS) if c not in unlike]
    no_second = [b for b in range(0x80) if b not in SECONDS] + [0xFF]
    pieces = [
        lambda: rng.choice(valid),
        lambda: bytes([rng.randrange(0x00, 0x80)]),
        lambda: bytes([rng.choice(ILLEGAL_BYTES)]),
        lambda: bytes([rng.choice(FIRSTS), rng.choice(no_second)]),  # a first byte, then no second
    ]
    made = 0
    while made < count:
        data = b"".join(rng.choice(pieces)() for _ in range(rng.randrange(1, 8)))
        data += rng.choice([b"Z", bytes([rng.choice(GB_LEADS)])])
        if like_python(data, unlike):
            made += 1
            yield data


UTF8_EDGES = [
    b"\xc2\xa4", b"\xe4\xb8\x80", b"\xf0\x9f\x98\x80A", b"\xc2", b"\xe4", b"\xe4\xb8", b"\xf0\x9f\x98",
    b"\xe0\xa0", b"\xed\x9f", b"\xf0\x90", b"\xf4\x8f\xbf", b"A\xe4\xb8", b"\xe4\xb8A", b"\xe4A\xb8",
    b"\xf0\x9f\x98A", b"\x80", b"\xbf", b"\x80\x80A", b"\xc0", b"\xc1", b"\xfe", b"\xff", b"\xc0\x80A",
    b"\xc1\xbfA", b"\xc2\x7fA", b"\xe0\x80\x80", b"\xe0\x80\x80A", b"\xe0\x9f\xbfA", b"\xe0\xa0\x80A",
    b"\xed\xa0\x80", b"\xed\xa0\x80A", b"\xed\xbf\xbfA", b"\xed\x9f\xbfA", b"\xee\x80\x80A",
    b"\xf0\x8f\xbf\xbfA", b"\xf0\x90\x80\x80A", b"\xf4\x8f\xbf\xbfA", b"\xf4\x90\x80\x80A",
    b"\xf5\x80\x80\x80A", b"\xfe\xffA", b"\xffA", b"\xf8\x88\x80\x80\x80A", b"\xef\xbf\xbeA", b"\xef\xbf\xbfA",
    b"\xef\xbf\xbdA", b"A\xef\xbb\xbfA", b"A\xef\xbb\xbf", b"\xef\xbbA", b"\xef\xbb", b"\x00A", b"A\x00", b"?",
]


def utf8_sequences(seed, count, gb_chars):
    """Random UTF-8: characters of every length that GB2312 has and lacks, U+FEFF, and broken sequences
    of every kind, none of the known differences."""
    rng = random.Random(seed)

    def char_from(lo, hi):
        while True:
            c = chr(rng.randrange(lo, hi))
            if not "\ud800" <= c <= "\udfff" and c not in MAPPING_DIFFERENCES:
                return c.encode()

    def cut():
        whole = char_from(0x80, 0x110000)
        return whole[:rng.randrange(1, len(whole))]

    def cont():
        return rng.randrange(0x80, 0xC0)

    pieces = [
        lambda: bytes([rng.randrange(0x00, 0x80)]),
        lambda: rng.choice(gb_chars).encode(),
        lambda: char_from(0x80, 0x800),
        lambda: char_from(0x800, 0x10000),
        lambda: char_from(0x10000, 0x110000),
        lambda: rng.choice(["\ufeff", "\ufffe", "\uffff", "\ufffd", "\ud7ff", "\ue000"]).encode(),
        cut,
        lambda: bytes([cont()]),                                              # a lone continuation byte
        lambda: bytes([rng.choice([0xC0, 0xC1]), cont()]),                    # overlong, two bytes
        lambda: bytes([0xE0, rng.randrange(0x80, 0xA0), cont()]),             # overlong, three bytes
        lambda: bytes([0xF0, rng.randrange(0x80, 0x90), cont(), cont()]),     # overlong, four bytes
        lambda: bytes([0xED, rng.randrange(0xA0, 0xC0), cont()]),             # a surrogate
        lambda: bytes([0xF4, rng.randrange(0x90, 0xC0), cont(), cont()]),     # above U+10FFFF
        lambda: bytes([rng.randrange(0xC2, 0xF5), rng.randrange(0x00, 0x80)]),  # a lead, then ASCII
        lambda: bytes([rng.randrange(0xF5, 0x100), *(cont() for _ in range(rng.randrange(5)))]),  # no lead
    ]
    made = 0
    while made < count:
        data = b"".join(rng.choice(pieces)() for _ in range(rng.randrange(1, 9)))
        # Pieces may join into a character: no mapping difference, no BOM at the start, and no
        # sequence glibc would hold back at the end.
        if (data.startswith(b"\xef\xbb\xbf") or MAPPING_DIFFERENCES & set(data.decode("utf-8", "replace"))
                or glibc_holds_back(data)):
            continue
        made += 1
        yield data


# ---------------------------------------------------------------------------------------------------
# The checks


class Oracle:
    def __init__(self, binding, module, iconv_program):
        frm, to = binding.split("%")
        self.binding = binding
        self.source, self.iconv_from = CODESETS[frm]
        self.target, self.iconv_to = CODESETS[to]
        self.module = module
        self.iconv_program = iconv_program
        self.system = SystemIconv(self.iconv_to, self.iconv_from, refused_as_question_mark=self.target == "gb2312")
        self.rows = [k for k in KNOWN_DIFFERENCES if binding in k.bindings]
        self.known = {data: k for k in self.rows for data in k.inputs}
        self.failures = 0
        self.shown = {}

    def fail(self, what, data, detail):
        self.failures += 1
        self.shown[what] = self.shown.get(what, 0) + 1
        if self.shown[what] <= 5:
            shown = data[:40].hex() + ("..." if len(data) > 40 else "")
            print(f"FAIL {self.binding} {what}: input {shown or '-'}: {detail[:600]}")

    def check(self, what, data):
        """The module, Python and iconv(3) agree on `data`, or each answers as its row of
        KNOWN_DIFFERENCES says."""
        m = self.module.convert(data)
        ms = self.module.convert(data, ICVF_SUBST_ILLEGAL) if m.error == "EILSEQ" else None
        p = python_convert(data, self.source, self.target)
        pr = python_convert(data, self.source, self.target, "?") if p.error == "EILSEQ" else None
        s = self.system.convert(data)
        known = self.known.get(data)
        if known is not None:
            got = (render_answer(m, ms, self.target), render_answer(p, pr, self.target), render(s, self.target))
            want = (known.module, known.python, known.iconv)
            if got != want:
                self.fail(what, data, f"known difference {known.what!r}: module, Python, iconv recorded as "
                                      f"{want}, now {got}")
        elif m != p:
            self.fail(what, data, f"module {render(m, self.target)}, Python {render(p, self.target)}")
        elif m != s:
            self.fail(what, data, f"module {render(m, self.target)}, iconv {render(s, self.target)}")
        elif ms != pr:
            self.fail(what, data, f"module with ICVF_SUBST_ILLEGAL {render(ms, self.target)}, Python with "
                                  f"errors='replace' {render(pr, self.target)}")

    def run(self, what, inputs):
        started, before, n = time.monotonic(), self.failures, 0
        for data in inputs:
            self.check(what, data)
            n += 1
        self.result(what, f"{n} inputs", before, started)

    def result(self, what, size, before, started):
        failed = self.failures - before
        print(f"{'FAIL' if failed else 'ok  '} {self.binding} {what}: {size}, {failed} differences, "
              f"{time.monotonic() - started:.2f} s")

    def known_differences(self):
        self.run("known differences", [data for k in self.rows for data in k.inputs])

    def whole_text(self, what, text):
        """`text`, without the characters whose mapping differs, through the module, Python and
        iconv(1) in one piece."""
        started, before = time.monotonic(), self.failures
        text = "".join(c for c in text if c not in MAPPING_DIFFERENCES)

        def expect(how, got, want):
            if got != want:
                at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
                self.fail(what, b"", f"{how}: {len(got)} and {len(want)} bytes, from byte {at} "
                                     f"{got[at:at + 24]!r} against {want[at:at + 24]!r}")

        if self.source == "gb2312":
            data = text.encode("gb2312", "ignore")
            want = data.decode("gb2312").encode(self.target)
            m = self.module.convert(data)
            expect("module against Python", m.out, want)
            expect("module's answer", m._replace(out=b""), Outcome(b"", len(data), None, 0))
            expect("iconv(1) against Python", self.iconv(data), want)
        else:
            data = text.encode("utf-8")
            want, count = encode(text, "gb2312")
            m = self.module.convert(data)
            expect("module against Python", m.out, want)
            expect("module's answer", m._replace(out=b""), Outcome(b"", len(data), None, count))
            if count == 0:
                self.fail(what, b"", "has no character GB2312 lacks")
            # iconv -c omits what GB2312 lacks, as the module does with ICVF_DROP_NON_ID.
            expect("module with ICVF_DROP_NON_ID against iconv -c", self.module.convert(data, ICVF_DROP_NON_ID).out,
                   self.iconv(data, "-c"))
        self.result(what, f"{len(data)} bytes", before, started)

    def iconv(self, data, *options):
        r = subprocess.run([self.iconv_program, *options, "-f", self.iconv_from, "-t", self.iconv_to],
                           input=data, capture_output=True, check=False)
        return r.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--modules", required=True, help="directory of the built modules")
    ap.add_argument("--iconv", default="iconv", help="the system's iconv(1)")
    ap.add_argument("--require", action="store_true", help="fail, not skip, when the module is missing")
    ap.add_argument("--locale-dir", default="/usr/share/locale", help="where the zh_CN catalogs are")
    ap.add_argument("--seed", type=int, default=2312)
    ap.add_argument("binding", choices=BINDINGS)
    args = ap.parse_args()

    path = os.path.join(args.modules, args.binding + ".so")
    if not os.path.exists(path):
        print(f"{'missing' if args.require else 'skipped'}: no module {path} in this build")
        return 1 if args.require else SKIP
    started = time.monotonic()
    module = Module(path)
    oracle = Oracle(args.binding, module, args.iconv)
    if oracle.source == "gb2312":
        cells, classes = gb2312_inputs()
        oracle.run("every cell of GB 2312, then .", cells)
        oracle.run("classes of first and second bytes", classes)
        oracle.known_differences()
        oracle.run("random GB2312 text with illegal bytes", gb2312_sequences(args.seed, 3000))
    else:
        cells = [bytes([lead, trail]).decode("gb2312", "ignore") for lead in GB_LEADS for trail in GB_TRAILS]
        gb_chars = sorted(set(c for c in cells if c) - MAPPING_DIFFERENCES)
        assert len(gb_chars) == 7445 - 2, len(gb_chars)
        oracle.run("every character of GB 2312", [c.encode() for c in gb_chars])
        oracle.known_differences()
        oracle.run("UTF-8 edge cases", UTF8_EDGES)
        oracle.run("random UTF-8 with broken sequences", utf8_sequences(args.seed, 3000, gb_chars))
        # The Basic Multilingual Plane less the surrogates, and every 257th character of the others.
        oracle.whole_text("all of Unicode in one text",
                          "".join(chr(c) for c in [*range(0xD800), *range(0xE000, 0x110000)] if c < 0x10000 or c % 257 == 0))
    corpus = build_corpus.build(args.locale_dir, "zh_CN")
    if not corpus:
        oracle.fail("zh_CN corpus", b"", f"no zh_CN catalogs under {args.locale_dir}")
    else:
        oracle.whole_text("zh_CN corpus", corpus)
    module.release()
    print(f"{args.binding}: {oracle.failures} differences, {time.monotonic() - started:.2f} s")
    return 1 if oracle.failures else 0


if __name__ == "__main__":
    sys.exit(main())
