#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

    python3 fuzz/make_seeds.py

Each target's input layout is described at the top of its source. Seeds are small and cover the classes
of character that take different paths; inputs that once failed are committed beside them as
regress-<what>.
"""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def ucs(text):
    return text.encode("utf-16-be")


def units(*values):
    return b"".join(struct.pack(">H", v) for v in values)


TEXTS = {
    "ascii": ucs("Hello, world\n"),
    "hanzi": ucs("中文字符转换，汉字与标点。") + units(0x554A, 0x9F44, 0x00B7, 0x2014, 0xE810),
    "lacking": ucs("price 20") + units(0x20AC, 0x00C5, 0x30FB, 0x2015, 0x0080, 0xFFE5),
    "illegal": units(0x41, 0xD800, 0xDC00, 0xD83D, 0xDE00, 0xFFFE, 0xFFFF, 0x42),
    "marks": units(0xFEFF, 0x41, 0xFEFF, 0x4E2D, 0x0000, 0x43),
    "hex": ucs("xNI--41y IL--ff NI--d8 NI--4G NNI--42 IL--NI--20 NI-"),
    "odd": ucs("ab") + b"\x4e",
}

# iconv_loop steps: (kind, a, b); kinds 0-3 convert a bytes with b room, 4 reset, 5 control, 6 empty
# input, 7 no room.
LOOP_SEEDS = {
    "one-call": (0x0000, [], TEXTS["hanzi"] + TEXTS["lacking"]),
    "small-rooms": (0x0000, [(0, 7, 1), (1, 9, 2), (2, 64, 3), (3, 200, 5)], TEXTS["hanzi"]),
    "hex-split": (0x3600, [(0, 3, 40), (0, 5, 40), (0, 1, 40), (0, 6, 2), (4, 2, 1), (4, 2, 64)],
                  TEXTS["hex"]),
    "hex-held-reset": (0x2400, [(0, 6, 64), (4, 1, 0), (0, 6, 64), (4, 2, 2), (4, 2, 10)], TEXTS["hex"]),
    "illegal-skip": (0x0000, [(0, 4, 64), (0, 4, 64), (0, 4, 64)], TEXTS["illegal"]),
    "illegal-flags": (0x0302, [(0, 5, 11), (0, 40, 64)], TEXTS["illegal"] + TEXTS["marks"]),
    "non-id-flags": (0x5800, [(0, 8, 12), (7, 0, 0), (6, 0, 9), (0, 64, 64)], TEXTS["lacking"]),
    "translit": (0x4000, [(0, 200, 7), (0, 200, 200)], TEXTS["lacking"]),
    "control": (0x10001, [(5, 1, 0), (5, 5, 3), (5, 6, 7), (5, 7, 0), (5, 0, 0), (5, 9, 0), (0, 30, 30),
                          (5, 2, 0), (5, 3, 0), (5, 8, 0)], TEXTS["lacking"] + TEXTS["illegal"]),
    "odd-tail": (0x0002, [(0, 3, 64)], TEXTS["odd"]),
}

# iconvstr: flag word, room, text.
STR_SEEDS = {
    "plain": (0, 256, TEXTS["hanzi"] + TEXTS["lacking"]),
    "nul-stops": (0, 64, ucs("ab") + units(0) + ucs("c")),
    "nul-dropped": (1, 64, ucs("ab") + units(0, 0) + ucs("c")),
    "subst-odd": (2, 64, TEXTS["illegal"] + TEXTS["odd"]),
    "masked": (-1 & 0xFFFFFFFF, 40, TEXTS["hex"] + TEXTS["lacking"]),
    "tight": (3, 5, TEXTS["hanzi"]),
}

# differential_<binding>, one target per binding: conversations (flags, mode, final room, steps, text);
# steps (kind, a, b, c), kinds 0-3 convert a bytes with b room (c: alignments), 4 reset, 5 set flags,
# 6 control, 7 convert with ample room. One-shot conversions: (flags, room, alignments, text). The same
# cases for every binding, each with the texts of its source codeset: what takes different paths in a
# run (ASCII blocks, characters of every length, characters the target lacks, NUL, byte-order marks,
# illegal and incomplete sequences, hex text).
ASCII_RUN = "The quick brown fox jumps over the lazy dog, 0123456789 times!" * 2
HEX_TEXT = "xNI--41y IL--ff NI--d8 NI--4G NNI--42 IL--NI--20 NI-"


def utf16_texts(order):
    """Seed texts in UTF-16 of one byte order (">" or "<"): surrogate pairs, lone surrogates of either
    kind, a high one at the end, U+FEFF at the start (the form's own mark, dropped) and inside, U+FFFE
    and U+FFFF (characters here), an odd byte at the end."""
    codec = "utf-16-be" if order == ">" else "utf-16-le"

    def text(t):
        return t.encode(codec)

    def us(*values):
        return b"".join(struct.pack(order + "H", v) for v in values)

    return {
        "ascii_runs": text(ASCII_RUN),
        "hanzi": text("中文字符转换，汉字与标点。") + us(0x554A, 0x9F44, 0x00B7, 0x2014, 0xE810) + text("\U00020000𠀀"),
        "lacking": text("price 20€Å\u30fb\u2015\u0080￥😀\U0010ffff") + us(0xFFFE, 0xFFFF),
        # A lone low surrogate, a high one before a unit that is no low one, two high ones, a low one
        # before a high one.
        "illegal": us(0x41, 0xDC00, 0xD800, 0x41, 0xD83D, 0xD83D, 0xDE00, 0xDFFF, 0xDBFF, 0x42),
        "marks": us(0xFEFF, 0x41, 0xFEFF, 0x4E2D, 0xFFFE, 0x0000, 0x43),
        "hex": text(HEX_TEXT),
        "odd": text("ab") + us(0xD840) + b"\x4e",
        "translit": text("國語們龍©½ﬁ"),
        "hex_tail": text("IL--D8NI--20"),
        "nul": us(0), "after_nul": text("after"), "dropped": us(0, 0xD800), "tail": us(0xD83D),
    }


# UTF-16 as Windows writes it: the mark FF FE in front of little-endian text, in front of each text
# a seed starts with (inside one, FF FE is U+FEFF, a character).
UTF16_MARKED = {name: (b"\xff\xfe" + t if name in ("ascii_runs", "hanzi", "lacking", "illegal", "hex") else t)
                for name, t in utf16_texts("<").items()}

SOURCE_TEXTS = {
    "UTF-16LE": utf16_texts("<"),
    "UTF-16BE": utf16_texts(">"),
    "UTF-16": UTF16_MARKED,
    "UCS-2BE": dict(TEXTS, ascii_runs=ucs(ASCII_RUN), translit=ucs("國語們龍©½ﬁ"), hex_tail=ucs("IL--D8NI--20"),
                    nul=units(0), after_nul=ucs("after"), dropped=units(0, 0xD800), tail=b"\x4e"),
    "GB2312": {
        "ascii_runs": ASCII_RUN.encode(),
        # Rows 1, 16 and 87 (the first and last cells), the two cells mapped as GB 18030 maps them.
        "hanzi": "中文字符转换，汉字与标点。".encode("gb2312") + b"\xa1\xa1\xb0\xa1\xf7\xfe\xd7\xf9\xa1\xa4\xa1\xaa",
        # Empty cells, and bytes that are no character (a lead byte before ASCII, a bad trail byte).
        "lacking": b"price 20\xaa\xa1\xd7\xfa\xa2\xa1\xa8\xbf",
        "illegal": b"A\x80\xa0\xff\xb0A\xb0\x7f\x8e\xa1\xf8\xa1B",
        "marks": b"\xef\xbb\xbfA\x00" + "中".encode("gb2312") + b"\x00C",
        "hex": HEX_TEXT.encode(),
        "odd": b"ab\xb0",
        "translit": "国语们龙".encode("gb2312"),
        "hex_tail": b"IL--D8NI--20",
        "nul": b"\x00", "after_nul": b"after", "dropped": b"\x00\xff", "tail": b"\xd6",
    },
    "GBK": {
        "ascii_runs": ASCII_RUN.encode(),
        # GB2312's rows, the areas beyond them (leads 81-A0, trails 40-7E), the first and last cells,
        # U+20AC as the one byte 80.
        "hanzi": "中文字符转换，國語與標點。".encode("gbk")
                 + b"\x81\x40\x81\x80\xfe\x4f\xa1\xa4\xa1\xaa\x80",
        # Empty cells: the user-defined areas, D7FA, the last cell.
        "lacking": b"price 20\x80\xa1\x40\xaa\xa1\xd7\xfa\xfe\xfe",
        # One byte, a broken lead (read again), the four-byte shape (one unit), a bad trail byte.
        "illegal": b"A\xff\xb0A\xb0\x7f\x81\x30\x81\x30\x81\x30A\xfe\xffB",
        "marks": b"\xef\xbb\xbfA\x00" + "中".encode("gbk") + b"\x00C",
        "hex": HEX_TEXT.encode(),
        "odd": b"ab\x81\x30\x81",
        "translit": "國語們龍".encode("gbk"),
        "hex_tail": b"IL--D8NI--20",
        "nul": b"\x00", "after_nul": b"after", "dropped": b"\x00\xff", "tail": b"\xd6",
    },
    "GB18030": {
        "ascii_runs": ASCII_RUN.encode(),
        # Two-byte codes all over the area (a user-defined one, a cell the 2022 edition moved), and
        # four-byte ones: U+0080, U+FFFF, U+20000 (CJK Extension B), U+10FFFF.
        "hanzi": "中文字符转换，國語與標點。".encode("gbk") + b"\x81\x40\xaa\xa1\xa6\xd9\xfe\xfe"
                 + b"\x81\x30\x81\x30\x84\x31\xa4\x39\x95\x32\x82\x36\xe3\x32\x9a\x35",
        # Characters beyond the Basic Multilingual Plane (UCS-2BE lacks them) between others.
        "lacking": b"price 20\x95\x32\x82\x36\xb0\xa1\x90\x30\x81\x30\x94\x39\xda\x33",
        # 80, FF, a broken lead, a bad trail, four-byte codes of no character, a broken four-byte shape.
        "illegal": b"A\x80\xff\xb0A\xb0\x7f\x84\x31\xa5\x30\xe3\x32\x9a\x36"
                   b"\x81\x30A\xfe\xffB",
        "marks": b"\xef\xbb\xbfA\x84\x31\x95\x33\x00" + "中".encode("gbk") + b"\x00C",
        "hex": HEX_TEXT.encode(),
        "odd": b"ab\x90\x30\x81",
        "translit": "國語們龍".encode("gbk") + b"\x95\x32\x82\x36",
        "hex_tail": b"IL--D8NI--20",
        "nul": b"\x00", "after_nul": b"after", "dropped": b"\x00\x80", "tail": b"\x95\x32",
    },
    "UTF-8": {
        "ascii_runs": ASCII_RUN.encode(),
        "hanzi": "中文字符转换，汉字与标点。啊齄\u00b7\u2014\ue810".encode(),
        "lacking": "price 20€Å\u30fb\u2015\u0080￥😀é".encode(),
        # Ill-formed: a stray byte, continuation bytes, an overlong form, a surrogate, beyond U+10FFFF,
        # a character cut by the next one; U+FFFE is well-formed.
        "illegal": b"A\xff\x80\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe4\xb8x\xef\xbf\xbe\xf5B",
        "marks": "\ufeffA\ufeff中\u0000C".encode(),
        "hex": HEX_TEXT.encode(),
        "odd": b"ab\xf0\x9f\x98",
        "translit": "國語們龍©½ﬁ".encode(),
        "hex_tail": b"IL--D8NI--20",
        "nul": b"\x00", "after_nul": b"after", "dropped": b"\x00\xed\xa0\x80", "tail": b"\xe4",
    },
}


def diff_sequences(t):
    ascii_runs = t["ascii_runs"]
    return {
        "ascii-runs": (0x0000, 0x00, 64, [(0, 66, 16, 0x00), (1, 40, 33, 0x31), (2, 63, 7, 0x07), (3, 80, 1, 0x70)],
                       ascii_runs + t["hanzi"] + ascii_runs),
        "mixed-rooms": (0x0000, 0x00, 2, [(0, 9, 3, 0x01), (1, 31, 15, 0x12), (0, 200, 17, 0x23), (7, 100, 0, 0)],
                        t["hanzi"] + t["marks"] + t["lacking"] + ascii_runs + t["odd"]),
        "translit": (0x4000, 0x02, 64, [(0, 40, 5, 0), (7, 200, 0, 0)], t["lacking"] + t["translit"]),
        "illegal-kept": (0x0000, 0x00, 64, [(0, 30, 30, 0x80), (5, 0x02, 0x03, 0), (0, 30, 30, 0x05)],
                         t["illegal"] + ascii_runs),
        "hex-held": (0x2600, 0x00, 1, [(0, 6, 64, 0), (4, 2, 2, 0), (0, 7, 3, 0x11), (4, 1, 0, 0), (7, 64, 0, 0)],
                     t["hex"] + t["hex_tail"]),
        "flags-between": (0x0000, 0x10, 0, [(0, 20, 9, 0), (5, 0x02, 0x1A, 0), (0, 20, 9, 0), (6, 4, 1, 0),
                                            (5, 0x00, 0x48, 0x01), (0, 200, 40, 0)],
                          t["lacking"] + t["illegal"] + t["hex"]),
    }


def diff_one_shots(t):
    head = t["ascii_runs"][:40]
    return {
        "nul": (0x0000, 64, 0x31, head + t["nul"] + t["after_nul"]),
        "nul-dropped": (0x0003, 200, 0x00, head + t["dropped"] + t["after_nul"] + t["tail"]),
        "tight": (0x4002, 21, 0x17, t["hanzi"] + t["lacking"]),
    }


def bindings():
    """The shipped bindings: the icv_binding lines of the top-level CMakeLists.txt (ICV_BINDINGS), those
    inside a foreach() over a list of names once for each name."""
    with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
        lines = f.read().splitlines()
    found, loop = [], None  # loop: (variable, its values) while inside a foreach
    for line in lines:
        stripped = line.strip()
        m = re.match(r"foreach\((\w+) ([^)]*)\)$", stripped)
        if m and " IN " not in f" {m.group(2)} ":
            loop = (m.group(1), m.group(2).split())
            continue
        if stripped.startswith("endforeach("):
            loop = None
            continue
        m = re.match(r'icv_binding\("([^"]+)"', stripped)
        if not m:
            continue
        if loop and "${" + loop[0] + "}" in m.group(1):
            found.extend(m.group(1).replace("${" + loop[0] + "}", value) for value in loop[1])
        else:
            found.append(m.group(1))
    return found


def differential_target(binding):
    return "differential_" + re.sub(r"[^A-Za-z0-9]", "_", binding).lower()


EUCCN_SEEDS = {
    "gb2312": (4, "中文，标点！ABC".encode("gb2312") + b"\xd7\xfa\xf7\xfe\xaa\xa1"),
    "broken": (1, b"\xb0\x41\x80\xa0\xf8\xff\x8e\xa1\xfe\xfe\xb0"),
    # GBK's two-byte and GB 18030's four-byte shapes, broken ones, and first bytes before bytes no unit takes.
    "gbk-gb18030": (2, b"\x81\x40\xe9\x46\xfe\x7e\x81\x30\x81\x30\xfe\x39\xfe\x39\xb0\x30\x41\xb0\x39\xb0\x2e"
                       b"\xb0\x0a\xa1\x7f\xd6\xd0\x81\x30\xfe"),
    "wide": (7, struct.pack("<IIII", 0x30001821, 0x20001821, 0xF0001821, 0x30003F7E) + b"\x41\x00"),
    "values": (3, struct.pack("<IIIIII", 0x554A, 0xE810, 0xFFE5, 0x10000, 0xD800, 0x7F)),
}

# round_trip: a choice byte (bits 0-1 the round trip: 0 GB2312 via UCS-2BE, 1 GB2312 via UTF-8, 2 UCS-2BE
# via GB2312, 3 UTF-8 via GB2312; bits 2-6 the piece size less one; bit 7 small rooms), then the text.
GB_TEXT = ("中文，标点！ABC".encode("gb2312") + b"\xaa\xa1\xa2\xa1\xd7\xfa\xf7\xfe" + b"\xd8A\xb0IL--4G"
           + b"\x80\xa0\xff\xb0\xff" + b"NI-IL--\x8eNNI--" + b"\x81\x40\xf8\xa1\x81\x30\x81\x30\xb0\x31\xb0\x0a")
UTF8_TEXT = ("中文€Å😀\ufeff".encode("utf-8") + b"\xffA1\x80\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80"
             + b"\xe4\xb8x\xf0\x9f\x98" + b"IL--4GNI-" + b"\xef\xbf\xbe\xf5")
ROUND_TRIP_SEEDS = {
    "gb2312-ucs2be": (0 | 5 << 2, GB_TEXT),
    "gb2312-ucs2be-bytes": (0 | 0 << 2 | 0x80, GB_TEXT),
    "gb2312-utf8": (1 | 2 << 2 | 0x80, GB_TEXT),
    "ucs2be-gb2312": (2 | 0 << 2 | 0x80, TEXTS["illegal"] + TEXTS["lacking"] + TEXTS["hex"] + units(0, 0x4E2D)),
    "ucs2be-gb2312-odd": (2 | 4 << 2, units(0x4E, 0x49, 0x2D, 0x2D, 0x20AC, 0x34, 0xD800, 0x49, 0x4C) + b"\x4e"),
    "utf8-gb2312": (3 | 3 << 2 | 0x80, UTF8_TEXT),
    "utf8-gb2312-whole": (3 | 31 << 2, UTF8_TEXT),
}

# gb_round_trip: a route byte (modulo 5: 0 UTF-8 via GB18030, 1 GB18030 via UTF-8, 2 UCS-2BE via GB18030,
# 3 GB18030 via UCS-2BE, 4 GBK via UTF-8), a split byte (bits 0-4 the piece size less one, bit 7 small
# rooms), then the text. The GB 18030 texts are written code by code: every kind of code, the ends of
# the ranges, the cells moved in 2022, U+FEFF first, and illegal and cut units the repair drops.
ASCII_BLOCK = b"The quick brown fox jumps over the lazy dog 0123456789"
GB18030_CODES = bytes.fromhex(
    "84319533 41 81308130 A1E8 81308436 D2BB FD9B A6D9 A6F3 FE59 FEA0 84318236 82359037 A8BC 8135F437"
    " D7FA AAA1 A140 FEFE 8140 A2E3 8431A437 8431A438 8431A439 90308130 95329031 E3329A35 00")
GB18030_BROKEN = bytes.fromhex("80 FF 8130 8130FF 84318130 E3329A36 FE39FE39 B00A 81")
UTF8_TEXT_CLEAN = "\ufeff中文€Å\u0080\ufe10\ue78d\u9fb4\u1e3f\ufffd\uffff\U00010000😀\U0010ffff\x00".encode()
GB_ROUND_TRIP_SEEDS = {
    "utf8-bytes": (0, 0 | 0x80, UTF8_TEXT_CLEAN + ASCII_BLOCK + UTF8_TEXT + b"\xe4\xb8"),
    "utf8-pieces": (0, 6, ASCII_BLOCK + UTF8_TEXT_CLEAN * 2),
    "gb18030-bytes": (1, 0 | 0x80, GB18030_CODES + ASCII_BLOCK + GB18030_BROKEN + GB18030_CODES),
    "gb18030-pieces": (1, 2, ASCII_BLOCK + GB18030_CODES + GB18030_BROKEN),
    "ucs2be-gb18030": (2, 4 | 0x80, ucs("中文€Å\ufe10\ue78d\ufffd") + ucs(ASCII_BLOCK.decode())
                       + units(0xFEFF, 0xD800, 0xDC00, 0xFFFE, 0xFFFF, 0x0080, 0x0000) + b"\x4e"),
    "gb18030-ucs2be": (3, 31, GB18030_CODES + ASCII_BLOCK + GB18030_BROKEN),
    "gbk-utf8": (4, 1 | 0x80, "中文，汉字與標點".encode("gbk") + b"\x80\xa1\xa4\xa1\xaa\xfe\x4f" + ASCII_BLOCK
                 + b"\xd7\xfa after an illegal code"),
    "gbk-utf8-whole": (4, 31, ASCII_BLOCK + "中文，汉字與標點".encode("gbk") + b"\x80\xfe\x4f\x81\x30"),
}

# utf16_round_trip: a route byte (modulo 8: 0-2 UTF-16LE, UTF-16BE, UTF-16 via GB18030; 3-5 GB18030 via
# UTF-16LE, UTF-16BE, UTF-16; 6-7 UTF-16LE, UTF-16BE via GB2312 with hex text), a split byte (bits 0-4
# the piece size less one, bit 7 small rooms), then the text: pairs at the ends of the planes, U+FEFF
# first and inside, U+FFFE and U+FFFF, lone surrogates and an odd last byte, which the repair drops
# (the hex routes keep lone surrogates), and near misses of hex text.
UTF16_CHARS = "中文€Å\u0080\ufe10\ue78d\ufffd\ufffe\uffff\U00010000\U00020000😀\U0010ffff\x00"
UTF16_LONE = [0xD800, 0x41, 0xDC00, 0xDBFF, 0xD83D, 0xDE00, 0xDFFF, 0x4E2D, 0xD800]


def utf16(text, little):
    return text.encode("utf-16-le" if little else "utf-16-be")


def lone(values, little):
    return b"".join(struct.pack("<H" if little else ">H", v) for v in values)


UTF16_ROUND_TRIP_SEEDS = {
    "utf16le-bytes": (0, 0 | 0x80, utf16("\ufeff" + UTF16_CHARS, True) + utf16(ASCII_BLOCK.decode(), True)
                      + lone(UTF16_LONE, True) + b"\x4e"),
    "utf16le-pieces": (0, 3, utf16(ASCII_BLOCK.decode() + UTF16_CHARS * 2, True)),
    "utf16be-bytes": (1, 1 | 0x80, utf16("\ufffe" + UTF16_CHARS + ASCII_BLOCK.decode(), False)
                      + lone(UTF16_LONE, False)),
    "utf16be-pieces": (1, 4, utf16(UTF16_CHARS + ASCII_BLOCK.decode() + "\ufeff", False)),
    "utf16-marked-be": (2, 2 | 0x80, b"\xfe\xff" + utf16("\ufeff" + UTF16_CHARS + ASCII_BLOCK.decode(), False)),
    "utf16-marked-le": (2, 5, b"\xff\xfe" + utf16(UTF16_CHARS + ASCII_BLOCK.decode(), True) + lone(UTF16_LONE, True)),
    "utf16-unmarked": (2, 0, utf16(UTF16_CHARS + "\ufeff", False)),
    "gb18030-utf16le": (3, 0 | 0x80, GB18030_CODES + ASCII_BLOCK + GB18030_BROKEN + GB18030_CODES),
    "gb18030-utf16be": (4, 6, ASCII_BLOCK + GB18030_CODES + GB18030_BROKEN),
    "gb18030-utf16": (5, 1 | 0x80, GB18030_CODES + ASCII_BLOCK + GB18030_BROKEN),
    "hex-utf16le": (6, 1 | 0x80, lone(UTF16_LONE, True) + utf16(UTF16_CHARS + "IL--4G NI- NNI--", True)
                    + lone(UTF16_LONE, True)),
    "hex-utf16le-pieces": (6, 3, utf16("xNI--41y IL--ff 中文" + UTF16_CHARS, True) + lone(UTF16_LONE, True)),
    "hex-utf16be": (7, 0 | 0x80, utf16(UTF16_CHARS, False) + lone(UTF16_LONE, False) + utf16("IL--4G NI-", False)),
}


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def main():
    for name, (flags, steps, text) in LOOP_SEEDS.items():
        data = struct.pack("<IB", flags, len(steps)) + b"".join(bytes(s) for s in steps) + text
        write("iconv_loop", name, data)
    for name, (flag, room, text) in STR_SEEDS.items():
        write("iconvstr", name, struct.pack("<IH", flag, room) + text)
    for binding in bindings():
        target = differential_target(binding)
        source = binding.split("%")[0]
        if source not in SOURCE_TEXTS:
            raise SystemExit(f"no seed texts in {source} for {binding}: add them to SOURCE_TEXTS")
        texts = SOURCE_TEXTS[source]
        for name, (flags, mode, final_room, steps, text) in diff_sequences(texts).items():
            data = struct.pack("<IBBB", flags, mode, final_room, len(steps)) + b"".join(bytes(s) for s in steps)
            write(target, name, data + text)
        for name, (flags, room, align, text) in diff_one_shots(texts).items():
            write(target, "oneshot-" + name, struct.pack("<IBHB", flags, 1, room, align) + text)
    for name, (room, data) in EUCCN_SEEDS.items():
        write("euccn", name, bytes([room]) + data)
    for name, (choice, text) in ROUND_TRIP_SEEDS.items():
        write("round_trip", name, bytes([choice]) + text)
    for name, (route, split, text) in GB_ROUND_TRIP_SEEDS.items():
        write("gb_round_trip", name, bytes([route, split]) + text)
    for name, (route, split, text) in UTF16_ROUND_TRIP_SEEDS.items():
        write("utf16_round_trip", name, bytes([route, split]) + text)


if __name__ == "__main__":
    main()
