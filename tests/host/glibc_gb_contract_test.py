#!/usr/bin/env python3
"""glibc's own GBK and GB18030 converters and the adapter, call for call, on the same inputs.

    python3 glibc_gb_contract_test.py --calls build/tests/host/iconv_calls --gconv build/gconv \
        --modules build/modules --translit build/translit/cjkv_translit.so.1 \
        --module-dir lib/iconv-modules --translit-path lib/iconv/64/cjkv_translit.so.1

As glibc_contract_test.py does for EUC-CN (whose runner this uses): every two-byte code of both
codesets, every four-byte code of GB 18030 below U+10000 and a sample of those beyond, read towards
UTF-8 and UTF-16LE (the adapter's direct steps) and WCHAR_T (the internal form itself, the adapter's
step the last), UCS-2BE for GB 18030 (a direct step that lacks the supplementary planes) and UTF-16BE
(another, with its surrogate pairs); every character of the Basic Multilingual Plane and a sample of the others
written from UTF-8 and UTF-16LE; illegal and cut bytes; each suffix; small output buffers with E2BIG
refills. Identical lines but for the rows of KNOWN_DIFFERENCES, each pinned with both answers: a row
fails when a case it covers answers otherwise on either side, or when it covers no case.
"""
import functools
import sys

from glibc_contract_test import Case, Known, arguments, check, codeset, ignoring, whole

SUFFIXES = ("", "//TRANSLIT", "//IGNORE", "//TRANSLIT//IGNORE")
CODECS = {"UTF-8": "utf-8", "UCS-2BE": "utf-16-be", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be",
          "WCHAR_T": "utf-32-le", "UCS-4LE": "utf-32-le"}
READ_TARGETS = ("UTF-8", "UTF-16LE", "WCHAR_T")
TRAILS = [*range(0x40, 0x7F), *range(0x80, 0xFF)]
TWO_BYTE = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in TRAILS]

# The last four-byte code below U+10000 and the first of U+10000 by linear number.
BMP_FOUR_BYTE_END = 39420
SUPPLEMENTARY_LINEAR = 189000


def four_byte(linear):
    b3 = linear % 10
    linear //= 10
    b2 = linear % 126
    linear //= 126
    b1 = linear % 10
    return bytes([0x81 + linear // 10, 0x30 + b1, 0x81 + b2, 0x30 + b3])


# ---- The cases ----

def read_cases():
    for cs in ("GBK", "GB18030"):
        for code in TWO_BYTE:
            for to in READ_TARGETS:
                yield Case(to, cs, 64, code + b".")
    for code in TWO_BYTE:
        yield Case("UCS-2BE", "GB18030", 64, code + b".")
        yield Case("UTF-16BE", "GB18030", 64, code + b".")
    for cs in ("GBK", "GB18030"):
        yield Case("UTF-8", cs, 64, b"\x80.")
    supplementary = [*range(0, 0x100000, 251), 0xFFFFF, 0x100000, 0x100001]
    for linear in [*range(BMP_FOUR_BYTE_END + 1), *(SUPPLEMENTARY_LINEAR + k for k in supplementary),
                   BMP_FOUR_BYTE_END + 1, SUPPLEMENTARY_LINEAR - 1]:
        for to in ("UTF-8", "WCHAR_T"):
            yield Case(to, "GB18030", 64, four_byte(linear) + b".")
    # Surrogate pairs from the direct steps to UTF-16LE and UTF-16BE.
    for linear in [*(SUPPLEMENTARY_LINEAR + k for k in supplementary), SUPPLEMENTARY_LINEAR - 1]:
        for to in ("UTF-16LE", "UTF-16BE"):
            yield Case(to, "GB18030", 64, four_byte(linear) + b".")
    for linear in (0, 1000, SUPPLEMENTARY_LINEAR):
        for to in ("UTF-8", "UTF-8//IGNORE", "UCS-2BE", "WCHAR_T//IGNORE"):
            yield Case(to, "GBK", 64, four_byte(linear) + b".")
    # Beyond the BMP towards UCS-2BE, which lacks it, through the direct step.
    for k in (0, 0x10000, 0xFFFFF):
        for suffix in SUFFIXES:
            yield Case("UCS-2BE" + suffix, "GB18030", 64, b"A" + four_byte(SUPPLEMENTARY_LINEAR + k) + b"B")


def write_cases():
    for u in range(0x80, 0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        for frm in ("UTF-8", "UTF-16LE"):
            for to in ("GBK", "GB18030"):
                yield Case(to, frm, 64, (chr(u) + ".").encode(CODECS[frm]))
    for u in [*range(0x10000, 0x110000, 257), 0x10FFFF, *GLIBC_TWO_BYTE_SUPPLEMENTARY]:
        for frm in ("UTF-8", "WCHAR_T"):
            yield Case("GB18030", frm, 64, (chr(u) + ".").encode(CODECS[frm]))
        yield Case("GBK", "UTF-16LE", 64, (chr(u) + ".").encode("utf-16-le"))


def illegal_cases():
    """Bytes 80-FF with any byte after them that make no two-byte character, and the shapes of
    GB 18030's four-byte codes cut by the end or broken."""
    for cs in ("GBK", "GB18030"):
        for a in range(0x80, 0x100):
            for b in range(0x100):
                data = bytes([a, b])
                if cs == "GB18030" and 0x81 <= a <= 0xFE and b in TRAILS:
                    continue  # every two-byte code is a character
                for to in ("UTF-8", "UTF-8//IGNORE"):
                    yield Case(to, cs, 64, data + b".")
            for to in ("UTF-8", "UTF-8//IGNORE", "WCHAR_T"):
                yield Case(to, cs, 64, bytes([a]))
                yield Case(to, cs, 64, b"A" + bytes([a]))
        for a in (0x81, 0x84, 0x90, 0xE3, 0xFE):
            for c in (0x81, 0xA5, 0xFE):
                for d in (0x30, 0x32, 0x39):
                    for to in ("UTF-8", "UTF-8//IGNORE", "UTF-16LE//IGNORE", "UTF-16BE"):
                        for data in (bytes([a, d, c, d]) + b".", bytes([a, d, c]), bytes([a, d]),
                                     bytes([a, d, c]) + b"..", bytes([a, d]) + b"A."):
                            yield Case(to, cs, 64, data)


LACKING_TEXTS = ["A😀B", "A\u00c4B", "A\ufeffB", "\ufeffA", "x\U0010FFFFy", "a\u00e9\u2019\u201cq\u201d", "A\u0e01B"]


def suffix_cases():
    for text in LACKING_TEXTS:
        for suffix in SUFFIXES:
            for frm, codec in CODECS.items():
                if frm == "UCS-2BE" and any(ord(ch) > 0xFFFF for ch in text):
                    continue
                for to in ("GBK", "GB18030"):
                    yield Case(to + suffix, frm, 64, text.encode(codec))
    for frm, data in (("UTF-8", b"A\xffB"), ("UTF-8", b"A\xe4\xb8"), ("UTF-8", b"A\xed\xa0\x80B"),
                      ("UCS-2BE", b"\x00A\xd8\x00\x00B"), ("UTF-16LE", b"A\x00\x00\xd8B\x00"),
                      ("UCS-4LE", b"A\x00\x00\x00\x00\x00\x11\x00B\x00\x00\x00"),
                      ("UCS-4LE", b"A\x00\x00\x00\x00\xd8\x00\x00")):
        for suffix in SUFFIXES:
            for to in ("GBK", "GB18030"):
                yield Case(to + suffix, frm, 64, data)


# Texts of characters both mappings share, with four-byte codes, characters GBK lacks and illegal
# bytes, for output buffers of every small size.
MIXED = "静夜思 (Quiet Night Thought)\n床前明月光€疑是𠀀地上霜國😀\u3000é\U0010FFFFend"
MIXED_GBK = "靜夜思 (Quiet)\n床前明月光".encode("gbk") + b"\x80\xa2\xa0x\xffy\xa1\x40z\xa1"
MIXED_GB18030 = "静夜思 𠀀 (Quiet)\n床前明月光😀é".encode("gb18030") + b"\x80x\xffy\x84\x31\xa5\x30z\x81"


def small_buffer_cases():
    for room in range(1, 10):
        for suffix in SUFFIXES:
            for frm in ("UTF-8", "UTF-16LE", "WCHAR_T"):
                for to in ("GBK", "GB18030"):
                    yield Case(to + suffix, frm, room, MIXED.encode(CODECS[frm]))
        for to in ("UTF-8", "UCS-2BE", "UTF-16LE", "UTF-16BE", "WCHAR_T"):
            for suffix in ("", "//IGNORE", "//TRANSLIT"):
                yield Case(to + suffix, "GBK", room, MIXED_GBK)
                yield Case(to + suffix, "GB18030", room, MIXED_GB18030)


def all_cases():
    for family in (read_cases, write_cases, illegal_cases, suffix_cases, small_buffer_cases):
        yield from family()


# ---- The known differences ----

def is_trail(b):
    return 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFE


def is_digit(b):
    return 0x30 <= b <= 0x39


def is_lead(b):
    return 0x81 <= b <= 0xFE


@functools.lru_cache(maxsize=None)
def decoded(cs, unit):
    """The character of a unit both readers take for one (None when it is none): as Python's codecs
    read it, which agree with both on the units the segmentation cases hold, and GBK's 80."""
    if cs == "GBK" and unit == b"\x80":
        return "\u20ac"
    try:
        return unit.decode(cs.lower())
    except UnicodeDecodeError:
        return None


def module_units(cs, data):
    """The modules' readers: a lead byte 81-FE with a trail 40-7E, 80-FE is one unit of two bytes
    (in GBK illegal where the cell is empty), 81-FE 30-39 81-FE 30-39 one of four (in GBK always
    illegal), a lead before anything else illegal by itself and the byte after it read again; a unit
    the input ends inside (a lead, lead digit, lead digit lead) is cut."""
    units, i = [], 0
    while i < len(data):
        b, rest = data[i], data[i + 1:]
        if b < 0x80 or (b == 0x80 and cs == "GBK"):
            units.append(("char", data[i:i + 1]))
            i += 1
        elif not is_lead(b):
            units.append(("illegal", data[i:i + 1]))
            i += 1
        elif not rest or (is_digit(rest[0]) and (len(rest) == 1 or (is_lead(rest[1]) and len(rest) == 2))):
            units.append(("cut", data[i:]))
            i = len(data)
        elif is_digit(rest[0]) and is_lead(rest[1]) and is_digit(rest[2]):
            unit = data[i:i + 4]
            units.append(("char" if cs == "GB18030" and decoded(cs, unit) else "illegal", unit))
            i += 4
        elif is_trail(rest[0]):
            unit = data[i:i + 2]
            units.append(("char" if decoded(cs, unit) else "illegal", unit))
            i += 2
        else:
            units.append(("illegal", data[i:i + 1]))
            i += 1
    return units


def glibc_units(cs, data):
    """glibc's readers. GBK: a lead before a byte below 40 (or FE before A1-FF) is illegal by itself,
    any other pair one unit of two bytes, illegal when the cell is empty (7F and FF included); a four-
    byte shape is no unit. GB 18030: a lead and a digit begin four bytes, cut when fewer follow,
    illegal as three when the third is no lead, as four when the fourth is no digit or the code no
    character; a lead before any byte that is neither a digit nor a trail is illegal with that byte."""
    units, i = [], 0
    while i < len(data):
        b = data[i]
        if b < 0x80 or (b == 0x80 and cs == "GBK"):
            units.append(("char", data[i:i + 1]))
            i += 1
            continue
        if not is_lead(b):
            units.append(("illegal", data[i:i + 1]))
            i += 1
            continue
        if i + 1 >= len(data):
            units.append(("cut", data[i:]))
            i = len(data)
            continue
        t = data[i + 1]
        if cs == "GBK":
            n = 1 if t < 0x40 or (b == 0xFE and t > 0xA0) else 2
            unit = data[i:i + n]
            units.append(("char" if n == 2 and decoded(cs, unit) else "illegal", unit))
            i += n
        elif is_digit(t):
            if i + 3 >= len(data):
                units.append(("cut", data[i:]))
                i = len(data)
                continue
            n = 3 if not is_lead(data[i + 2]) else 4
            unit = data[i:i + n]
            units.append(("char" if n == 4 and is_digit(unit[3]) and decoded(cs, unit) else "illegal", unit))
            i += n
        else:
            unit = data[i:i + 2]
            units.append(("char" if is_trail(t) else "illegal", unit))
            i += 2
    return units


def record_of_units(cs, units, to):
    """What a whole conversion of `units` gives towards `to`."""
    out, position, skipped = b"", 0, False
    for kind, unit in units:
        if kind == "cut":
            return whole(-1, f"EINVAL {position}", out)
        if kind == "illegal" and not ignoring(to):
            return whole(-1, f"EILSEQ {position}", out)
        if kind == "illegal":
            skipped = True
        else:
            out += decoded(cs, unit).encode(CODECS[codeset(to)])
        position += len(unit)
    return whole(-1, f"EILSEQ {position}", out) if skipped else whole(0, f"- {position}", out)


def segmentation(case):
    if case.frm not in ("GBK", "GB18030") or case.room != 64:
        return None
    ours, glibc = module_units(case.frm, case.data), glibc_units(case.frm, case.data)
    if ours == glibc:
        return None
    answers = record_of_units(case.frm, glibc, case.to), record_of_units(case.frm, ours, case.to)
    return answers if answers[0] != answers[1] else None


# The 2022 edition against glibc's GB18030. FE51 FE52 FE53 FE6C FE76 FE91 are private-use characters
# there; glibc gives them six supplementary ideographs, which the standard gives four-byte codes.
GLIBC_TWO_BYTE_SUPPLEMENTARY = {0x20087: b"\xfe\x51", 0x20089: b"\xfe\x52", 0x200CC: b"\xfe\x53",
                                0x215D7: b"\xfe\x6c", 0x2298F: b"\xfe\x76", 0x241FE: b"\xfe\x91"}
PRIVATE_USE_CELLS = {b"\xfe\x51": 0xE816, b"\xfe\x52": 0xE817, b"\xfe\x53": 0xE818, b"\xfe\x6c": 0xE831,
                     b"\xfe\x76": 0xE83B, b"\xfe\x91": 0xE855}
# The four-byte codes of the private-use values that 2022 swapped with the characters it moved out of
# the private-use area (the code of U+FE10-U+FE19 and U+9FB4-U+9FBB before); glibc reads them as no
# character and has no code for those values.
SWAPPED_FOUR_BYTE = {b"\x82\x35\x90\x37": 0xE81E, b"\x82\x35\x90\x38": 0xE826, b"\x82\x35\x90\x39": 0xE82B,
                     b"\x82\x35\x91\x30": 0xE82C, b"\x82\x35\x91\x31": 0xE832, b"\x82\x35\x91\x32": 0xE843,
                     b"\x82\x35\x91\x33": 0xE854, b"\x82\x35\x91\x34": 0xE864, b"\x84\x31\x82\x36": 0xE78D,
                     b"\x84\x31\x82\x37": 0xE78F, b"\x84\x31\x82\x38": 0xE78E, b"\x84\x31\x82\x39": 0xE790,
                     b"\x84\x31\x83\x30": 0xE791, b"\x84\x31\x83\x31": 0xE792, b"\x84\x31\x83\x32": 0xE793,
                     b"\x84\x31\x83\x33": 0xE794, b"\x84\x31\x83\x34": 0xE795, b"\x84\x31\x83\x35": 0xE796}
# Code -> (glibc's character, the modules'); None: no character.
GB18030_READ = {**{code: (chr(u), chr(PRIVATE_USE_CELLS[code])) for u, code in GLIBC_TWO_BYTE_SUPPLEMENTARY.items()},
                **{code: (None, chr(u)) for code, u in SWAPPED_FOUR_BYTE.items()}}
# Character -> (glibc's code, the modules'); None: no code.
GB18030_WRITE = {**{chr(u): (code, four_byte(SUPPLEMENTARY_LINEAR + u - 0x10000))
                    for u, code in GLIBC_TWO_BYTE_SUPPLEMENTARY.items()},
                 **{chr(u): (None, code) for code, u in {**PRIVATE_USE_CELLS, **SWAPPED_FOUR_BYTE}.items()}}


def read_2022(case):
    """A code followed by "." that glibc reads otherwise."""
    if case.frm != "GB18030" or case.room != 64 or case.data[-1:] != b"." or case.data[:-1] not in GB18030_READ:
        return None
    n = len(case.data)
    codec = CODECS[codeset(case.to)]

    def answer(char):
        if char is not None and (codeset(case.to) != "UCS-2BE" or ord(char) <= 0xFFFF):
            return whole(0, f"- {n}", (char + ".").encode(codec))
        # no character, or one the target lacks
        return whole(-1, f"EILSEQ {n}", ".".encode(codec)) if ignoring(case.to) else whole(-1, "EILSEQ 0", b"")
    return tuple(answer(char) for char in GB18030_READ[case.data[:-1]])


def written_2022(case):
    """A character followed by "." that glibc writes otherwise."""
    if case.to != "GB18030" or case.frm not in CODECS or case.room != 64:
        return None
    text = case.data.decode(CODECS[case.frm], errors="replace")
    if len(text) != 2 or text[1] != "." or text[0] not in GB18030_WRITE:
        return None
    n = len(case.data)
    return tuple(whole(0, f"- {n}", code + b".") if code else whole(-1, "EILSEQ 0", b"")
                 for code in GB18030_WRITE[text[0]])


# Characters GBK lacks whose answer differs under //TRANSLIT: (glibc's, counted), (the adapter's,
# counted). glibc transliterates with the C locale's table, the adapter with the transliteration module.
TRANSLIT_DIFFERENCES = {"\u00c4": ((b"?", 1), (b"A", 1))}


def transliterated(case):
    if not case.to.startswith("GBK//TRANSLIT") or case.frm not in CODECS or case.room != 64:
        return None
    text = case.data.decode(CODECS[case.frm], errors="replace")
    if len(text) != 3 or text[0] != "A" or text[2] != "B" or text[1] not in TRANSLIT_DIFFERENCES:
        return None
    n = len(case.data)
    (g, gc), (o, oc) = TRANSLIT_DIFFERENCES[text[1]]
    return whole(gc, f"- {n}", b"A" + g + b"B"), whole(oc, f"- {n}", b"A" + o + b"B")


KNOWN_DIFFERENCES = [
    Known("FE51 FE52 FE53 FE6C FE76 FE91 and the swapped four-byte codes, read", "the modules follow the "
          "2022 edition: the six cells are private-use characters, which glibc reads as six supplementary "
          "ideographs, and the four-byte codes of the private-use values swapped with the characters moved "
          "out of that area are characters, which glibc refuses", read_2022),
    Known("the six ideographs and the private-use values, written", "the same tables the other way: glibc writes "
          "the six ideographs as the six cells, which the modules give the private-use values, and has no code "
          "for those values or the swapped ones", written_2022),
    Known("//TRANSLIT of characters glibc's C locale and the transliteration module take apart", "the adapter "
          "transliterates with the transliteration module (Ä to A), glibc with the locale's table", transliterated),
    Known("GBK's and GB 18030's illegal and cut sequences", "the modules cut a broken sequence where "
          "GB2312's reader does: a lead byte before a byte that continues no code is illegal by itself "
          "and the byte is read again, GBK's reader takes GB 18030's four-byte shape as one illegal unit "
          "and holds it back when the input ends inside it; glibc's GBK reader takes a lead and any byte "
          "from 40 as a pair, and its GB 18030 reader a lead with the byte after it, or three or four "
          "bytes of the four-byte shape, and waits for four bytes once a digit follows a lead",
          segmentation),
]


def main():
    return check(arguments(__doc__), list(all_cases()), KNOWN_DIFFERENCES)


if __name__ == "__main__":
    sys.exit(main())
