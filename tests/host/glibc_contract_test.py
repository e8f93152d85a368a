#!/usr/bin/env python3
"""glibc's own EUC-CN converter and the adapter, call for call, on the same inputs.

    python3 glibc_contract_test.py --calls build/tests/host/iconv_calls --gconv build/gconv \
        --modules build/modules --translit build/translit/cjkv_translit.so.1 \
        --module-dir lib/iconv-modules --translit-path lib/iconv/64/cjkv_translit.so.1

iconv_calls runs each case through iconv(3) and prints every call (result, errno, input position,
output) and the flush; it runs twice, in processes of their own: once with glibc's converters (no
GCONV_PATH), once with GCONV_PATH naming the adapter's directory and the modules in an install layout
of their own with the transliteration module beside them. The cases: every GB2312 cell, every
character of the Basic Multilingual Plane, characters GB2312 lacks, illegal and cut bytes, each
suffix, through the direct steps and through glibc's internal form, and small output buffers with
E2BIG refills.

The two must give identical lines except where a row of KNOWN_DIFFERENCES says what each gives; a row
fails when a case it covers answers otherwise on either side (the difference changed or went away),
or when it covers no case. Exit status 0 when all agree, 1 otherwise.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from collections import namedtuple

FLUSH = " | flush 0 -"
SUFFIXES = ("", "//TRANSLIT", "//IGNORE", "//TRANSLIT//IGNORE")
UNICODE_SOURCES = {"UTF-8": "utf-8", "UCS-2BE": "utf-16-be", "UTF-16LE": "utf-16-le", "WCHAR_T": "utf-32-le",
                   "UCS-4LE": "utf-32-le"}
TARGETS = {"UTF-8": "utf-8", "UCS-2BE": "utf-16-be", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be",
           "WCHAR_T": "utf-32-le", "ISO-8859-1": "latin-1"}

Case = namedtuple("Case", "to frm room data")


def hexed(data):
    return data.hex().upper() or "-"


def line(case):
    return f"{case.to} {case.frm} {case.room} {hexed(case.data)}"


def codeset(name):
    return name.split("//")[0]


def ignoring(name):
    return "//IGNORE" in name


def translit(name):
    return "//TRANSLIT" in name


def whole(result, position, out):
    """The record of a conversion done in one call and a flush."""
    return f"{result} {position} {hexed(out)}{FLUSH}"


# ---- The cases ----

PUA_CELLS = [bytes([0xD7, t]) for t in range(0xFA, 0xFF)]
GBK_FIRSTS = range(0x81, 0xFF)


def cell_cases():
    for lead in range(0xA1, 0xFF):
        for trail in range(0xA1, 0xFF):
            data = bytes([lead, trail]) + b"."
            for to in ("UTF-8", "UCS-2BE", "UTF-16LE", "UTF-16BE", "WCHAR_T", "ISO-8859-1", "UTF-8//IGNORE",
                       "WCHAR_T//IGNORE"):
                yield Case(to, "EUC-CN", 64, data)


def bmp_cases():
    for u in range(0x80, 0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        for frm in ("UTF-8", "UTF-16LE"):
            yield Case("EUC-CN", frm, 64, (chr(u) + ".").encode(UNICODE_SOURCES[frm]))


def illegal_gb2312_cases():
    """Illegal, cut, and the shapes of GBK's two-byte and GB 18030's four-byte codes."""
    for a in range(0x80, 0x100):
        for b in range(0x100):
            if 0xA1 <= a <= 0xF7 and 0xA1 <= b <= 0xFE:
                continue
            for to in ("UTF-8", "UTF-8//IGNORE"):
                yield Case(to, "EUC-CN", 64, bytes([a, b]) + b".")
        for to in ("UTF-8", "UTF-8//IGNORE", "UCS-2BE", "UTF-16LE", "UTF-16BE//IGNORE", "WCHAR_T"):
            yield Case(to, "EUC-CN", 64, bytes([a]))
            yield Case(to, "EUC-CN", 64, b"A" + bytes([a]))
    for a in (0x81, 0x8E, 0xA1, 0xB0, 0xF7, 0xFE):
        for c in (0x81, 0xA1, 0xFE):
            for d in (0x30, 0x39):
                for to in ("UTF-8", "UTF-8//IGNORE", "UTF-16LE//IGNORE", "UTF-16BE"):
                    for data in (bytes([a, d, c, 0x30]) + b".", bytes([a, d, c]), bytes([a, d])):
                        yield Case(to, "EUC-CN", 64, data)


LACKING_TEXTS = ["A€B", "A😀B", "A€中", "A\ufeffB", "\ufeffA", "€", "😀", "A\u3000B", "ß", "x\U0010FFFFy",
                 "a\u00e9\u2019\u201cq\u201d"]


def lacking_cases():
    for text in LACKING_TEXTS:
        for suffix in SUFFIXES:
            for frm, codec in UNICODE_SOURCES.items():
                if frm == "UCS-2BE" and any(ord(ch) > 0xFFFF for ch in text):
                    continue
                yield Case("EUC-CN" + suffix, frm, 64, text.encode(codec))


def illegal_unicode_cases():
    for frm, data in (("UTF-8", b"A\xffB"), ("UTF-8", b"A\xe4\xb8B"), ("UTF-8", b"A\xe4\xb8"),
                      ("UTF-8", b"A\xed\xa0\x80B"), ("UTF-8", b"A\xc0\x80B"), ("UCS-2BE", b"\x00A\xd8\x00\x00B"),
                      ("UCS-2BE", b"\x00A\x00"), ("UTF-16LE", b"A\x00\x00\xd8B\x00"), ("UTF-16LE", b"A\x00\x3d\xd8"),
                      ("UCS-4LE", b"A\x00\x00\x00\x00\x00\x11\x00B\x00\x00\x00"),
                      ("UCS-4LE", b"A\x00\x00\x00\x00\xd8\x00\x00")):
        for suffix in SUFFIXES:
            yield Case("EUC-CN" + suffix, frm, 64, data)


# Texts of characters both mappings share, with characters GB2312 lacks and illegal bytes, for
# output buffers of every small size.
MIXED = "静夜思 (Quiet Night Thought)\n床前明月光€疑是😀地上霜国\u3000end"
MIXED_GB = "静夜思 (Quiet Night Thought)\n床前明月光".encode("gb2312") + b"\xaa\xa1x\xffy\xa1"


def small_buffer_cases():
    for room in range(1, 10):
        for suffix in SUFFIXES:
            for frm in ("UTF-8", "UTF-16LE", "WCHAR_T"):
                yield Case("EUC-CN" + suffix, frm, room, MIXED.encode(UNICODE_SOURCES[frm]))
        for to in TARGETS:
            for suffix in ("", "//IGNORE", "//TRANSLIT"):
                yield Case(to + suffix, "EUC-CN", room, MIXED_GB)


# Characters whose answer differs under //TRANSLIT: (glibc's bytes, counted), (the adapter's, counted).
# glibc transliterates with the C locale's table, the adapter with the transliteration module.
TRANSLIT_DIFFERENCES = {
    "Ä": ((b"?", 1), (b"A", 1)),
    "國": ((b"?", 1), (b"\xb9\xfa", 1)),
    "\u00b7": ((b"?", 1), (b"\xa1\xa4", 0)),
    "\u2014": ((b"--", 1), (b"\xa1\xaa", 0)),
    "\u30fb": ((b"\xa1\xa4", 0), (b"\xa1\xa4", 1)),
    "\u2015": ((b"\xa1\xaa", 0), (b"\xa1\xaa", 1)),
    **{chr(0xE810 + i): ((b"?", 1), (cell, 0)) for i, cell in enumerate(PUA_CELLS)},
}


def translit_cases():
    for ch in TRANSLIT_DIFFERENCES:
        for suffix in ("//TRANSLIT", "//TRANSLIT//IGNORE"):
            for frm, codec in UNICODE_SOURCES.items():
                yield Case("EUC-CN" + suffix, frm, 64, ("A" + ch + "B").encode(codec))


# Characters one of the mappings has and the other lacks, towards GB2312: (glibc's, the adapter's).
ENCODE_DIFFERENCES = {"\u00b7": (None, b"\xa1\xa4"), "\u2014": (None, b"\xa1\xaa"), "\u30fb": (b"\xa1\xa4", None),
                      "\u2015": (b"\xa1\xaa", None), **{chr(0xE810 + i): (None, c) for i, c in enumerate(PUA_CELLS)}}


def encode_difference_cases():
    for ch in ENCODE_DIFFERENCES:
        for frm in ("UTF-8", "UTF-16LE", "WCHAR_T"):
            yield Case("EUC-CN//IGNORE", frm, 64, (ch + ".").encode(UNICODE_SOURCES[frm]))


def all_cases():
    for family in (cell_cases, bmp_cases, illegal_gb2312_cases, lacking_cases, illegal_unicode_cases,
                   small_buffer_cases, translit_cases, encode_difference_cases):
        yield from family()


# ---- The known differences ----

def glibc_units(data):
    """glibc's EUC-CN reader: an illegal byte is skipped alone, and the byte after it read again."""
    units, i = [], 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            units.append(("char", data[i:i + 1]))
            i += 1
        elif b in (0x80, 0xFF) or (b < 0xA1 and b not in (0x8E, 0x8F)):
            units.append(("illegal", data[i:i + 1]))
            i += 1
        elif i + 1 == len(data):
            units.append(("cut", data[i:]))
            i += 1
        elif data[i + 1] < 0xA1 or data[i + 1] == 0xFF:
            units.append(("illegal", data[i:i + 1]))
            i += 1
        else:
            units.append(("cell", data[i:i + 2]))
            i += 2
    return units


def module_units(data):
    """The module's GB2312 reader: GBK's two-byte shape and GB 18030's four-byte one are one illegal
    unit each, and a first byte 81-FE cut by the end is held back."""
    units, i = [], 0
    while i < len(data):
        b, rest = data[i], data[i + 1:]
        if b < 0x80:
            units.append(("char", data[i:i + 1]))
            i += 1
        elif b in (0x80, 0xFF):
            units.append(("illegal", data[i:i + 1]))
            i += 1
        elif not rest or (0x30 <= rest[0] <= 0x39 and (len(rest) == 1 or (0x81 <= rest[1] <= 0xFE and len(rest) == 2))):
            units.append(("cut", data[i:]))
            i = len(data)
        elif 0x30 <= rest[0] <= 0x39 and 0x81 <= rest[1] <= 0xFE and 0x30 <= rest[2] <= 0x39:
            units.append(("illegal", data[i:i + 4]))
            i += 4
        elif 0x40 <= rest[0] <= 0x7E or 0x80 <= rest[0] <= 0xFE:
            kind = "cell" if 0xA1 <= b <= 0xF7 and rest[0] >= 0xA1 else "illegal"
            units.append((kind, data[i:i + 2]))
            i += 2
        else:
            units.append(("illegal", data[i:i + 1]))
            i += 1
    return units


def record_of_units(units, to):
    """What a whole conversion of GB2312 `units` gives towards `to` (a cell as Python's gb2312 reads it,
    one that it refuses being illegal)."""
    out, position, skipped = b"", 0, False
    for kind, unit in units:
        if kind == "cut":
            return whole(-1, f"EINVAL {position}", out)
        encoded = b""
        if kind in ("cell", "char"):
            try:  # a character the target lacks is refused or skipped as an illegal one
                encoded = unit.decode("gb2312").encode(TARGETS[codeset(to)])
            except (UnicodeDecodeError, UnicodeEncodeError):
                kind = "illegal"
        if kind == "illegal" and not ignoring(to):
            return whole(-1, f"EILSEQ {position}", out)
        if kind == "illegal":
            skipped = True
        else:
            out += encoded
        position += len(unit)
    return whole(-1, f"EILSEQ {position}", out) if skipped else whole(0, f"- {position}", out)


def segmentation(case):
    if case.frm != "EUC-CN" or case.room != 64:
        return None
    glibc_read, module_read = glibc_units(case.data), module_units(case.data)
    if glibc_read == module_read:
        return None
    glibc = record_of_units(glibc_read, case.to)
    ours = record_of_units(module_read, case.to)
    return (glibc, ours) if glibc != ours else None


def decoded_cell(case):
    """A cell followed by ".", which the two tables map to different characters (or only the module's
    table has), towards a target that has one of them."""
    if case.frm != "EUC-CN" or case.room != 64 or len(case.data) != 3 or case.data[2:] != b".":
        return None
    cell = case.data[:2]
    ours = {b"\xa1\xa4": "\u00b7", b"\xa1\xaa": "\u2014",
            **{c: chr(0xE810 + i) for i, c in enumerate(PUA_CELLS)}}.get(cell)
    if ours is None:
        return None
    glibc = {b"\xa1\xa4": "\u30fb", b"\xa1\xaa": "\u2015"}.get(cell)
    codec = TARGETS[codeset(case.to)]

    def answer(char):  # None: a cell the table leaves empty, like a character the target lacks
        try:
            return whole(0, "- 3", (char + ".").encode(codec))
        except (TypeError, UnicodeEncodeError):
            return whole(-1, "EILSEQ 3", ".".encode(codec)) if ignoring(case.to) else whole(-1, "EILSEQ 0", b"")
    answers = answer(glibc), answer(ours)
    return answers if answers[0] != answers[1] else None


def encoded_char(case):
    if case.to != "EUC-CN//IGNORE" or case.frm not in ("UTF-8", "UTF-16LE", "WCHAR_T"):
        return None
    text = case.data.decode(UNICODE_SOURCES[case.frm], errors="replace")
    if len(text) != 2 or text[0] not in ENCODE_DIFFERENCES or text[1] != ".":
        return None
    n = len(case.data)

    def answer(gb):
        return whole(0, f"- {n}", gb + b".") if gb is not None else whole(-1, f"EILSEQ {n}", b".")
    glibc, ours = ENCODE_DIFFERENCES[text[0]]
    return answer(glibc), answer(ours)


def encoded_bmp(case):
    """Every BMP character with no suffix: the ones only one mapping has."""
    if case.to != "EUC-CN" or case.frm not in ("UTF-8", "UTF-16LE"):
        return None
    text = case.data.decode(UNICODE_SOURCES[case.frm], errors="replace")
    if len(text) != 2 or text[0] not in ENCODE_DIFFERENCES:
        return None
    n = len(case.data)

    def answer(gb):
        return whole(0, f"- {n}", gb + b".") if gb is not None else whole(-1, "EILSEQ 0", b"")
    glibc, ours = ENCODE_DIFFERENCES[text[0]]
    return answer(glibc), answer(ours)


def transliterated(case):
    if not translit(case.to) or case.frm not in UNICODE_SOURCES or case.room != 64:
        return None
    text = case.data.decode(UNICODE_SOURCES[case.frm], errors="replace")
    if len(text) != 3 or text[0] != "A" or text[2] != "B" or text[1] not in TRANSLIT_DIFFERENCES:
        return None
    n = len(case.data)
    (g, gc), (o, oc) = TRANSLIT_DIFFERENCES[text[1]]
    return whole(gc, f"- {n}", b"A" + g + b"B"), whole(oc, f"- {n}", b"A" + o + b"B")


Known = namedtuple("Known", "what reason answers")

KNOWN_DIFFERENCES = [
    Known("A1A4, A1AA and D7FA-D7FE, read", "the module's table has GB 18030's values: U+00B7 and U+2014 for "
          "A1A4 and A1AA (glibc: U+30FB, U+2015), and private-use values for D7FA-D7FE, which GB 2312 leaves "
          "empty", decoded_cell),
    Known("U+00B7, U+2014, U+E810-E814, U+30FB, U+2015, written", "the same tables the other way", encoded_bmp),
    Known("the same under //IGNORE", "the same tables the other way", encoded_char),
    Known("GBK's and GB 18030's shapes, and first bytes cut by the end", "the module takes a byte 81-FE and a byte "
          "40-7E or 80-FE as one illegal unit, and 81-FE 30-39 81-FE 30-39 as another, and holds back a first byte "
          "81-FE (and its digit, and the byte after) cut by the end; glibc's reader refuses one byte and reads the "
          "next again, and holds back only 8E, 8F and A1-FE", segmentation),
    Known("//TRANSLIT of characters glibc's C locale and the transliteration module take apart", "the adapter "
          "transliterates with the transliteration module (國 to 国, Ä to A), glibc with the locale's table, and "
          "the tables differ in A1A4, A1AA and D7FA-D7FE as above", transliterated),
]


# ---- Running ----

def run_calls(calls, cases_text, env):
    r = subprocess.run([calls], input=cases_text, capture_output=True, text=True, env=env, timeout=600)
    if r.returncode != 0:
        sys.exit(f"{calls} failed with status {r.returncode}: {r.stderr}")
    return r.stdout.splitlines()


def adapter_layout(args, root):
    """The modules in an install layout of their own, the transliteration module at its place beside them."""
    modules = os.path.join(root, args.module_dir)
    os.makedirs(modules)
    for name in os.listdir(args.modules):
        if name.endswith(".so"):
            shutil.copy(os.path.join(args.modules, name), modules)
    translit_file = os.path.join(root, args.translit_path)
    os.makedirs(os.path.dirname(translit_file), exist_ok=True)
    shutil.copy(args.translit, translit_file)
    return modules


def arguments(description):
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("--calls", "--gconv", "--modules", "--translit", "--module-dir", "--translit-path"):
        parser.add_argument(option, required=True)
    return parser.parse_args()


def check(args, cases, known_differences):
    """Runs `cases` both ways and compares them; the exit status."""
    text = "".join(line(c) + "\n" for c in cases)
    base = {k: v for k, v in os.environ.items() if k not in ("GCONV_PATH", "ICVHOST_MODULE_DIR")}
    base["LC_ALL"] = "C"
    with tempfile.TemporaryDirectory(prefix="glibc-contract-") as root:
        glibc = run_calls(args.calls, text, base)
        adapter = run_calls(args.calls, text, {**base, "GCONV_PATH": args.gconv,
                                               "ICVHOST_MODULE_DIR": adapter_layout(args, root)})
    if len(glibc) != len(cases) or len(adapter) != len(cases):
        sys.exit(f"{len(cases)} cases, {len(glibc)} and {len(adapter)} answers")

    failures = []
    covered = {k.what: 0 for k in known_differences}
    for case, g, a in zip(cases, glibc, adapter):
        expected = None
        for known in known_differences:
            expected = known.answers(case)
            if expected is not None:
                covered[known.what] += 1
                break
        if expected is None:
            if g != a:
                failures.append(f"{line(case)}\n  glibc:   {g}\n  adapter: {a}")
            continue
        if (g, a) != expected or g == a:
            failures.append(f"{line(case)} ({known.what})\n  glibc:   {g}\n  adapter: {a}\n"
                            f"  recorded glibc:   {expected[0]}\n  recorded adapter: {expected[1]}")
    for what, n in covered.items():
        if n == 0:
            failures.append(f"known difference {what!r}: no case shows it")
    print(f"{len(cases)} cases; known differences: " + ", ".join(f"{w}: {n}" for w, n in covered.items()))
    for f in failures[:40]:
        print(f)
    if failures:
        print(f"{len(failures)} cases differ from what is recorded")
        return 1
    return 0


def main():
    return check(arguments(__doc__), list(all_cases()), KNOWN_DIFFERENCES)


if __name__ == "__main__":
    sys.exit(main())
