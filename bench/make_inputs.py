#!/usr/bin/env python3
"""Writes the synthetic benchmark inputs, the same bytes on every run.

    python3 bench/make_inputs.py --output-dir DIR

    hanzi.*    the 6763 hanzi of GB 2312 (rows 16-87) in a scrambled order
    ascii.*    printable ASCII words, spaces and newlines
    lacking.*  text dense in characters GB2312 lacks: half of the characters are CJK ideographs
               outside GB 2312 or Hangul syllables, the rest GB 2312 hanzi and ASCII

Each text is written as UCS-2BE (.ucs2be) and UTF-8 (.utf8), and the first two also as GB2312
(.gb2312), the source codesets of the pairs measured; the characters are the same in each.

Every character of lacking.ucs2be that GB2312 lacks is one that the system iconv's "//TRANSLIT" has no
rule for either, so that every converter compared writes "?" for it. The order comes from a fixed
linear congruential generator, not from the random module, whose sequences may change between Python
versions.
"""
import argparse
import os

CHARS = 512 * 1024  # characters per input: 1 MiB of UCS-2BE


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output-dir", required=True)
    args = ap.parse_args()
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


if __name__ == "__main__":
    main()
