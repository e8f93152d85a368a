#!/usr/bin/env python3
"""Writes the data of the transliteration module, translit/cjkv_translit_tab.inc, to stdout.

For every character of the Basic Multilingual Plane that GB 2312 lacks, the first of these sources whose
answer GB 2312 can write, whole, in at most 8 characters, gives the character's transliteration:

  1. HAND below: a short hand-checked list of symbols that have no decomposition (U+20AC -> "EUR");
  2. ICU's "Traditional-Simplified" transform (CJK ideographs), run through `uconv -x`;
  3. compatibility decomposition, NFKC, from Python's unicodedata (full-width and half-width forms,
     circled and parenthesised forms, ligatures, superscripts, compatibility ideographs);
  4. ICU's "Latin-ASCII" transform (Latin letters with marks, Latin punctuation), through `uconv -x`.

A character of an answer that GB 2312 lacks is itself looked up the same way, once (so U+00BD becomes
"1/2": NFKC gives "1", U+2044, "2", and Latin-ASCII turns U+2044 into "/"). An answer
holding "?" is dropped: it would read like the replacement written for a character without one.
GB 2312's repertoire is ASCII plus the committed table encodings/unicode_gb2312_tab.inc, so a
character GB 2312 has (the pinyin letters of row 8 among them) never gets an entry.

The output depends on the versions of ICU's transforms and of Python's Unicode data; the data file's
header records them. Debian 12 (ICU 72.1, Python 3.11 with Unicode 14.0.0) gives the committed file.

    python3 tools/gen_translit.py > translit/cjkv_translit_tab.inc
    python3 tools/gen_translit.py --list     # one readable line per entry, with the source it came from
"""
import argparse
import os
import re
import subprocess
import sys
import unicodedata

COMMAND = "python3 tools/gen_translit.py > translit/cjkv_translit_tab.inc"
GB_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encodings", "unicode_gb2312_tab.inc")
MAX_RESULT = 8   # UCS-4 values in the engine's result area
MAX_DEPTH = 2    # a character and the characters of its answer (NFKC, then Traditional-Simplified or Latin-ASCII)
KEYS_PER_LINE = 6
POOL_PER_LINE = 10

# Symbols without a decomposition, each checked by hand against the GB 2312 table (EUC-CN codes in the
# comments). They come first, so they also win over a poorer answer of a transform (U+2015).
HAND = {
    0x00A2: "\uFFE0",   # CENT SIGN -> FULLWIDTH CENT SIGN (A1E9)
    0x00A3: "\uFFE1",   # POUND SIGN -> FULLWIDTH POUND SIGN (A1EA)
    0x00A5: "\uFFE5",   # YEN SIGN -> FULLWIDTH YEN SIGN (A3A4)
    0x2015: "\u2014",   # HORIZONTAL BAR -> EM DASH (A1AA); Latin-ASCII would give "-"
    0x2022: "\u00B7",   # BULLET -> MIDDLE DOT (A1A4)
    0x2027: "\u00B7",   # HYPHENATION POINT (the interpunct of traditional texts) -> MIDDLE DOT
    0x22EF: "\u2026",   # MIDLINE HORIZONTAL ELLIPSIS -> HORIZONTAL ELLIPSIS (A1AD)
    0x30FB: "\u00B7",   # KATAKANA MIDDLE DOT -> MIDDLE DOT: the table gives A1A4 the value U+00B7
    0x20A9: "KRW",      # WON SIGN
    0x20AC: "EUR",      # EURO SIGN
    0x20B9: "INR",      # INDIAN RUPEE SIGN
    0x20BD: "RUB",      # RUBLE SIGN
}


def gb2312_repertoire():
    """ASCII and every UCS-4 value of the committed GB 2312 table."""
    with open(GB_TABLE, encoding="ascii") as f:
        values = {int(m.group(1), 16) for m in re.finditer(r"\{0x([0-9A-F]+), 0x[0-9A-F]+\}", f.read())}
    assert len(values) == 7450, len(values)
    return values | set(range(0x80))


def uconv(transform, chars):
    """Runs one ICU transform over each character on its own (one per line, so no rule sees a
    neighbour) and returns {char: answer}."""
    text = "".join(c + "\n" for c in chars)
    out = subprocess.run(["uconv", "-f", "utf-8", "-t", "utf-8", "-x", transform],
                         input=text.encode("utf-8"), stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    lines = out.split("\n")
    assert lines[-1] == "" and len(lines) == len(chars) + 1, transform
    return dict(zip(chars, lines))


def icu_version():
    out = subprocess.run(["uconv", "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    m = re.search(r"ICU ([0-9.]+)", out)
    if not m:
        sys.exit("uconv --version names no ICU version")
    return m.group(1)


def candidates():
    """Every BMP character the engine may ask about: no controls, surrogates or noncharacters."""
    out = []
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF or 0xFDD0 <= cp <= 0xFDEF or cp in (0xFFFE, 0xFFFF):
            continue
        if unicodedata.category(chr(cp)) == "Cc":
            continue
        out.append(chr(cp))
    return out


def build():
    gb = gb2312_repertoire()
    for key, text in HAND.items():
        assert key not in gb and all(ord(x) in gb for x in text), f"hand entry U+{key:04X}"
    chars = candidates()
    # The transforms are run over every candidate once; answers of answers are among them too.
    sources = [
        ("hand", {chr(k): v for k, v in HAND.items()}),
        ("Traditional-Simplified", uconv("Traditional-Simplified", chars)),
        ("NFKC", {c: unicodedata.normalize("NFKC", c) for c in chars}),
        ("Latin-ASCII", uconv("Latin-ASCII", chars)),
    ]

    def resolve(c, depth):
        """(text GB 2312 can write, source) for one character, or None."""
        if ord(c) in gb:
            return c, None
        if depth == MAX_DEPTH:
            return None
        for name, answers in sources:
            answer = answers.get(c, c)
            if answer == c or not answer:
                continue  # no answer; an empty one would make the character vanish unseen
            parts = [resolve(x, depth + 1) for x in answer]
            if any(p is None for p in parts):
                continue
            text = "".join(p[0] for p in parts)
            if len(text) <= MAX_RESULT and "?" not in text:
                return text, name
        return None

    entries = []
    for c in chars:
        if ord(c) in gb:
            continue
        r = resolve(c, 0)
        if r is not None:
            entries.append((ord(c), r[0], r[1]))
    return entries


def by_page(items):
    """Groups (ucs4, ...) items, sorted by ucs4, by their 256-character page."""
    pages = {}
    for item in items:
        pages.setdefault(item[0] >> 8, []).append(item)
    return sorted(pages.items())


def write_data(entries, out):
    lines = [f"// Generated by tools/gen_translit.py ({COMMAND}); do not edit.",
             f"// Sources: ICU {icu_version()} transforms Traditional-Simplified and Latin-ASCII (uconv -x), "
             f"NFKC of Unicode {unicodedata.unidata_version}",
             "// (Python unicodedata) and a hand-checked list; `python3 tools/gen_translit.py --list` names each "
             "entry's source.",
             "// translit_tab: {ucs4, offset, len}, sorted by ucs4; the character's transliteration is the",
             "// len UCS-4 values of translit_pool from offset on. Both are laid out by page of U+xx00-U+xxFF.",
             "constexpr translit_entry translit_tab[] = {"]
    offsets = []
    total = 0
    for _, text, _ in entries:
        offsets.append(total)
        total += len(text)
    assert total < 0x10000 and len(entries) < 0x10000
    pages = by_page([(ucs, text, offset) for (ucs, text, _), offset in zip(entries, offsets)])
    for page, items in pages:
        lines.append(f"    // U+{page:02X}xx")
        cells = [f"{{0x{ucs:04X}, {offset}, {len(text)}}}," for ucs, text, offset in items]
        for i in range(0, len(cells), KEYS_PER_LINE):
            lines.append("    " + " ".join(cells[i:i + KEYS_PER_LINE]))
    lines.append("};")
    lines.append("")
    lines.append("constexpr uint32_t translit_pool[] = {")
    for page, items in pages:
        lines.append(f"    // U+{page:02X}xx from [{items[0][2]}]")
        values = [f"0x{ord(x):04X}," for _, text, _ in items for x in text]
        for i in range(0, len(values), POOL_PER_LINE):
            lines.append("    " + " ".join(values[i:i + POOL_PER_LINE]))
    lines.append("};")
    out.write("\n".join(lines) + "\n")


def write_list(entries, out):
    for ucs, text, source in entries:
        shown = " ".join(f"U+{ord(x):04X}" for x in text)
        out.write(f"U+{ucs:04X}\t{chr(ucs)}\t{text}\t{shown}\t{source}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--list", action="store_true", help="write a readable list instead of the data file")
    args = ap.parse_args()
    entries = build()
    if args.list:
        write_list(entries, sys.stdout)
    else:
        write_data(entries, sys.stdout)


if __name__ == "__main__":
    main()
