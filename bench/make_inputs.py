#!/usr/bin/env python3
"""Writes the synthetic benchmark inputs, the same bytes on every run, and the catalogs in GBK and GB 18030.

    python3 bench/make_inputs.py --output-dir DIR
    python3 bench/make_inputs.py --catalog CATALOGS.utf8 --encoding ENCODING --output FILE

    hanzi.*    the 6763 hanzi of GB 2312 (rows 16-87) in a scrambled order
    ascii.*    printable ASCII words, spaces and newlines
    lacking.*  text dense in characters GB2312 lacks: half of the characters are CJK ideographs
               outside GB 2312 or Hangul syllables, the rest GB 2312 hanzi and ASCII
    fourbyte.*      words of characters that only four-byte GB 18030 codes hold, between ASCII spaces
                    and newlines: half CJK Extension B ideographs, half BMP letters and symbols
                    outside the two-byte area (Hangul, Latin extended, Cyrillic, Thai, box drawing)
    fourbyte-bmp.*  the same with BMP characters only, for the UCS-2BE pairs
    supplementary.* text of a chat log beyond the BMP: lines of GB 2312 hanzi words and ASCII words
                    with CJK Extension B ideographs and emoji among them (a fifth of the characters,
                    each a surrogate pair in UTF-16)

The first three texts are written as UCS-2BE (.ucs2be) and UTF-8 (.utf8), and the first two also as
GB2312 (.gb2312), the source codesets of the pairs measured; the characters are the same in each.
fourbyte is written as UTF-8 and GB 18030 (.gb18030), fourbyte-bmp as UCS-2BE and GB 18030,
supplementary as UTF-16LE (.utf16le) and GB 18030. GB 18030 comes from the system iconv, and only
characters that it and GB 18030-2022 give the same four-byte code are taken: none of the 18 characters
the 2022 edition moved, no U+1E3F, no private-use character, none of the six Extension B ideographs
glibc maps to two-byte codes.

The second form converts a catalog text (tools/build_corpus.py's UTF-8) with the system iconv to GBK,
GB18030 or GB2312, or with Python's codecs to UTF-16LE, UTF-16BE or UTF-16 (a mark FF FE, then
little-endian units, as Windows programs write it). For GBK and GB2312 the characters the target lacks
are left out, found by converting each distinct character alone (for GBK on this machine 11
characters, 31 occurrences, in zh_CN; 6 characters, 44 occurrences, in zh_TW: U+00A0, U+00A9, U+2022
and a few Latin letters; for GB2312 the zh_TW catalogs lose the traditional ideographs); they are
counted on standard error. GB 18030 and UTF-16 lack none.

Every character of lacking.ucs2be that GB2312 lacks is one that the system iconv's "//TRANSLIT" has no
rule for either, so that every converter compared writes "?" for it. The order comes from a fixed
linear congruential generator, not from the random module, whose sequences may change between Python
versions.
"""
import argparse
import ctypes
import os
import sys

CHARS = 512 * 1024  # characters per input: 1 MiB of UCS-2BE
FOURBYTE_CHARS = 96 * 1024  # about 350 KB of GB 18030


class Lcg:
    """Knuth's MMIX generator; the upper 32 bits are used."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return ((self.state >> 32) * n) >> 32


def gb2312_hanzi():
    """The hanzi of rows 16-87: lead bytes B0-F7, trail bytes A1-FE, less the empty cells D7FA-D7FE."""
    out = []
    for lead in range(0xB0, 0xF8):
        for trail in range(0xA1, 0xFF):
            if lead == 0xD7 and trail >= 0xFA:
                continue
            out.append(bytes([lead, trail]).decode("gb2312"))
    assert len(out) == 6763
    return out


def lacking_chars(hanzi):
    """CJK unified ideographs of U+4E00-U+9FA5 outside GB 2312, and the Hangul syllables."""
    have = set(hanzi)
    cjk = [chr(u) for u in range(0x4E00, 0x9FA6) if chr(u) not in have]
    hangul = [chr(u) for u in range(0xAC00, 0xD7A4)]
    return cjk + hangul


def ascii_text(rng, count):
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    out = []
    line = 0
    while len(out) < count:
        word = "".join(letters[rng.below(len(letters))] for _ in range(1 + rng.below(9)))
        out.append(word)
        line += len(word) + 1
        if line > 72:
            out.append("\n")
            line = 0
        else:
            out.append(" ")
    return "".join(out)[:count]


class GlibcIconv:
    """The system iconv(3), through ctypes: one conversion of a whole text, or None where it fails."""

    def __init__(self):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_char_p),
                                                        ctypes.POINTER(ctypes.c_size_t)] * 2
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]

    def convert(self, data, from_code, to_code):
        cd = self.libc.iconv_open(to_code.encode(), from_code.encode())
        if cd is None or cd == ctypes.c_void_p(-1).value:
            sys.exit(f"make_inputs.py: the system iconv has no {from_code} -> {to_code}")
        try:
            room = 4 * len(data) + 16
            src = ctypes.create_string_buffer(data, len(data))
            dst = ctypes.create_string_buffer(room)
            ip = ctypes.c_char_p(ctypes.addressof(src))
            il = ctypes.c_size_t(len(data))
            op = ctypes.c_char_p(ctypes.addressof(dst))
            ol = ctypes.c_size_t(room)
            failed = ctypes.c_size_t(-1).value
            if self.libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) == failed:
                return None
            # The end of the input: a stateless target writes nothing here, but a failure is one.
            if self.libc.iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == failed:
                return None
            return dst.raw[:room - ol.value]
        finally:
            self.libc.iconv_close(cd)


# The Unicode forms of the catalogs, by Python's codecs: the codec and the bytes in front of the text.
UTF16_FORMS = {"UTF-16LE": ("utf-16-le", b""), "UTF-16BE": ("utf-16-be", b""), "UTF-16": ("utf-16-le", b"\xff\xfe")}


def convert_catalog(path, encoding, output):
    """The UTF-8 catalog text at `path` in `encoding`, by the system iconv less what the target lacks,
    or in a form of UTF-16."""
    # Bytes, not text mode, whose newline translation would turn the catalogs' CR LF into LF.
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if encoding in UTF16_FORMS:
        codec, mark = UTF16_FORMS[encoding]
        with open(output, "wb") as f:
            f.write(mark + text.encode(codec))
        return
    glibc = GlibcIconv()
    lacking = {c for c in set(text) if glibc.convert(c.encode(), "UTF-8", encoding) is None}
    if lacking:
        count = sum(1 for c in text if c in lacking)
        listed = " ".join(f"U+{ord(c):04X}" for c in sorted(lacking)[:40])
        more = f" and {len(lacking) - 40} more" if len(lacking) > 40 else ""
        print(f"make_inputs.py: {os.path.basename(output)}: {encoding} lacks {len(lacking)} characters "
              f"({count} of {len(text)} characters), left out: {listed}{more}", file=sys.stderr)
        text = "".join(c for c in text if c not in lacking)
    data = glibc.convert(text.encode(), "UTF-8", encoding)
    assert data is not None
    with open(output, "wb") as f:
        f.write(data)


# Characters that only four-byte GB 18030 codes hold, by kind, and each kind's share (in tenths of the
# non-ASCII characters). Ranges whose every code point is assigned; the system iconv's two-byte ones
# are removed at run time, as are the code points whose code depends on the edition.
FOURBYTE_BMP = [
    (15, [(0xAC00, 0xD7A3)]),  # Hangul syllables
    (10, [(0x0100, 0x024F)]),  # Latin Extended-A and -B
    (8, [(0x1E00, 0x1EFF)]),  # Latin Extended Additional (Vietnamese)
    (7, [(0x0400, 0x04FF)]),  # Cyrillic beyond Russian
    (5, [(0x0E01, 0x0E3A), (0x0E3F, 0x0E5B)]),  # Thai
    (5, [(0x2500, 0x257F)]),  # box drawing beyond GB's
]
EXTENSION_B = (0x20000, 0x2A6D6)
# Emoji of the supplementary planes: faces and people, symbols and pictographs, transport, and the
# supplemental ones; every one a four-byte GB 18030 code by the linear mapping of the planes.
EMOJI = [(0x1F300, 0x1F5FF), (0x1F600, 0x1F64F), (0x1F680, 0x1F6C5), (0x1F900, 0x1F9FF)]
SUPPLEMENTARY_CHARS = 256 * 1024  # about 1.3 MB of UTF-16LE
# The code points whose GB 18030 code differs between editions or between glibc and the standard.
EDITION_SENSITIVE = set(range(0xFE10, 0xFE1A)) | set(range(0x9FB4, 0x9FBC)) | {
    0x1E3F, 0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE}


def four_byte_only(glibc, code_points):
    """The characters of `code_points` that the system iconv writes as one four-byte GB 18030 code."""
    out = []
    for u in code_points:
        if u in EDITION_SENSITIVE:
            continue
        code = glibc.convert(chr(u).encode(), "UTF-8", "GB18030")
        if code is not None and len(code) == 4:
            out.append(chr(u))
    return out


def fourbyte_text(rng, kinds, count):
    """Words of 1-6 characters of one kind each, a space between words, a newline after about 40."""
    weights = [w for w, _ in kinds]
    total = sum(weights)
    out = []
    line = 0
    while len(out) < count:
        pick = rng.below(total)
        for weight, chars in kinds:
            if pick < weight:
                break
            pick -= weight
        n = 1 + rng.below(6)
        out.extend(chars[rng.below(len(chars))] for _ in range(n))
        line += n + 1
        if line > 40:
            out.append("\n")
            line = 0
        else:
            out.append(" ")
    return "".join(out[:count])


def supplementary_text(rng, hanzi, ext_b, emoji, count):
    """Lines of about 30 characters: words of 1-4 hanzi or 2-8 ASCII letters between spaces and
    punctuation, an Extension B ideograph in some hanzi words, an emoji after some words."""
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    out = []
    line = 0
    while len(out) < count:
        start = len(out)
        pick = rng.below(10)
        if pick < 6:
            for _ in range(1 + rng.below(4)):
                out.append(ext_b[rng.below(len(ext_b))] if rng.below(3) == 0 else hanzi[rng.below(len(hanzi))])
        else:
            out.extend(letters[rng.below(len(letters))] for _ in range(2 + rng.below(7)))
        if rng.below(3) == 0:
            out.extend(emoji[rng.below(len(emoji))] for _ in range(1 + rng.below(2)))
        line += len(out) - start
        if line > 30:
            out.append("\n")
            line = 0
        else:
            out.append("，" if pick < 6 and rng.below(4) == 0 else " ")
    return "".join(out[:count])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output-dir")
    ap.add_argument("--catalog", help="a catalog text in UTF-8, to convert with --encoding")
    ap.add_argument("--encoding", choices=["GBK", "GB18030", "GB2312"] + list(UTF16_FORMS))
    ap.add_argument("--output")
    args = ap.parse_args()
    if args.catalog:
        if not (args.encoding and args.output):
            ap.error("--catalog takes --encoding and --output")
        convert_catalog(args.catalog, args.encoding, args.output)
        return
    if not args.output_dir:
        ap.error("--output-dir or --catalog is required")
    os.makedirs(args.output_dir, exist_ok=True)

    hanzi = gb2312_hanzi()
    lacking = lacking_chars(hanzi)

    rng = Lcg(1)
    texts = {}
    texts["hanzi"] = "".join(hanzi[rng.below(len(hanzi))] for _ in range(CHARS))
    texts["ascii"] = ascii_text(Lcg(2), CHARS)

    rng = Lcg(3)
    ascii_pool = ascii_text(Lcg(4), CHARS)
    mixed = []
    for i in range(CHARS):
        pick = rng.below(10)
        if pick < 5:
            mixed.append(lacking[rng.below(len(lacking))])
        elif pick < 8:
            mixed.append(hanzi[rng.below(len(hanzi))])
        else:
            mixed.append(ascii_pool[i])
    texts["lacking"] = "".join(mixed)

    for name, text in texts.items():
        assert len(text) == CHARS
        for ext, codec in (("ucs2be", "utf-16-be"), ("utf8", "utf-8"), ("gb2312", "gb2312")):
            if ext == "gb2312" and name == "lacking":
                continue
            with open(os.path.join(args.output_dir, f"{name}.{ext}"), "wb") as f:
                f.write(text.encode(codec))

    glibc = GlibcIconv()
    bmp = [(weight, four_byte_only(glibc, (u for lo, hi in ranges for u in range(lo, hi + 1))))
           for weight, ranges in FOURBYTE_BMP]
    ext_b = four_byte_only(glibc, range(EXTENSION_B[0], EXTENSION_B[1] + 1))
    bmp_weight = sum(w for w, _ in bmp)
    fourbyte = {
        "fourbyte": (fourbyte_text(Lcg(5), [(bmp_weight, ext_b)] + bmp, FOURBYTE_CHARS), ("utf8", "gb18030")),
        "fourbyte-bmp": (fourbyte_text(Lcg(6), bmp, FOURBYTE_CHARS), ("ucs2be", "gb18030")),
    }
    for name, (text, exts) in fourbyte.items():
        assert len(text) == FOURBYTE_CHARS
        for ext in exts:
            data = text.encode("utf-16-be" if ext == "ucs2be" else "utf-8")
            if ext == "gb18030":
                data = glibc.convert(data, "UTF-8", "GB18030")
            with open(os.path.join(args.output_dir, f"{name}.{ext}"), "wb") as f:
                f.write(data)

    emoji = four_byte_only(glibc, (u for lo, hi in EMOJI for u in range(lo, hi + 1)))
    text = supplementary_text(Lcg(7), hanzi, ext_b, emoji, SUPPLEMENTARY_CHARS)
    assert len(text) == SUPPLEMENTARY_CHARS
    with open(os.path.join(args.output_dir, "supplementary.utf16le"), "wb") as f:
        f.write(text.encode("utf-16-le"))
    with open(os.path.join(args.output_dir, "supplementary.gb18030"), "wb") as f:
        f.write(glibc.convert(text.encode(), "UTF-8", "GB18030"))


if __name__ == "__main__":
    main()
