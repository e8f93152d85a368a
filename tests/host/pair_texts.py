#!/usr/bin/env python3
"""Writes a UCS-2BE corpus in the forms the tests of the other pairs read, computed by Python's codecs.

    python3 tests/host/pair_texts.py CORPUS.ucs2be OUTPUT_DIR

OUTPUT_DIR/corpus.utf8 is the whole corpus in UTF-8. OUTPUT_DIR/shared.ucs2be, shared.utf8 and
shared.gb2312 are the corpus without the characters that Python's GB2312 and the module do not map
alike, in each codeset: the characters Python's gb2312 codec has, less the two that the module maps as
GB 18030 does (Python: A1A4 is U+30FB and A1AA U+2015; the module: U+00B7 and U+2014).
"""
import os
import sys

DIFFERING = {"\u30fb", "\u2015"}


def gb2312_has(c, known={}):
    if c not in known:
        try:
            known[c] = c.encode("gb2312").decode("gb2312") == c
        except UnicodeError:
            known[c] = False
    return known[c]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    corpus, out_dir = sys.argv[1:]
    with open(corpus, "rb") as f:
        text = f.read().decode("utf-16-be")
    shared = "".join(c for c in text if c not in DIFFERING and gb2312_has(c))
    if len(shared) < len(text) // 2:
        sys.exit(f"{corpus}: only {len(shared)} of {len(text)} characters are in GB2312")
    os.makedirs(out_dir, exist_ok=True)
    forms = {
        "corpus.utf8": text.encode("utf-8"),
        "shared.ucs2be": shared.encode("utf-16-be"),
        "shared.utf8": shared.encode("utf-8"),
        "shared.gb2312": shared.encode("gb2312"),
    }
    for name, data in forms.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
