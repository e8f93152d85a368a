#!/usr/bin/env python3
"""Builds a test and benchmark corpus from the machine's translation catalogs.

Reads the msgstr texts of /usr/share/locale/<LOCALE>/LC_MESSAGES/*.mo (the compiled gettext catalogs),
keeps the characters of the Basic Multilingual Plane (UCS-2 has no others; surrogates are never formed),
joins the texts with newlines and writes them as UTF-16BE, that is UCS-2BE, or with --encoding as UTF-8,
as GB2312 (EUC-CN), GBK or GB 18030, or as UTF-16LE, UTF-16BE or UTF-16 (FF FE and little-endian units). GB2312 and GBK get the characters that Python's codec of that
name can encode: the others are dropped, so that the text has no character the source cannot hold.
GB 18030 holds them all (Python's codec follows the 2000 edition: the few characters the 2022 edition
moved come out as other valid codes, which is all a source text needs).

    python3 tools/build_corpus.py --locale zh_CN --output corpus-zh_CN.ucs2be
    python3 tools/build_corpus.py --locale zh_CN --encoding gb2312 --output corpus-zh_CN.gb2312

The extracted text is built where it is needed and never committed.
"""
import argparse
import glob
import os
import struct
import sys


def mo_messages(path):
    """Yields the translated strings of one .mo file (plural forms separated by NUL are split)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return
    magic = struct.unpack("<I", data[:4])[0]
    if magic == 0x950412DE:
        order = "<"
    elif magic == 0xDE120495:
        order = ">"
    else:
        return
    _, count, orig_offset, trans_offset = struct.unpack(order + "4I", data[4:20])
    for i in range(count):
        msgid_length = struct.unpack(order + "I", data[orig_offset + 8 * i: orig_offset + 8 * i + 4])[0]
        if msgid_length == 0:
            continue  # the catalog header
        length, offset = struct.unpack(order + "2I", data[trans_offset + 8 * i: trans_offset + 8 * i + 8])
        raw = data[offset:offset + length]
        for part in raw.split(b"\0"):
            try:
                text = part.decode("utf-8")
            except UnicodeDecodeError:
                continue
            if text:
                yield text


def build(locale_dir, locale):
    texts = []
    for path in sorted(glob.glob(os.path.join(locale_dir, locale, "LC_MESSAGES", "*.mo"))):
        texts.extend(mo_messages(path))
    text = "\n".join(texts)
    return "".join(c for c in text if ord(c) <= 0xFFFF and not 0xD800 <= ord(c) <= 0xDFFF)


# Python codec and error handler of each output encoding.
ENCODINGS = {
    "ucs-2be": ("utf-16-be", "strict"),
    "utf-8": ("utf-8", "strict"),
    "gb2312": ("gb2312", "ignore"),
    "gbk": ("gbk", "ignore"),
    "gb18030": ("gb18030", "strict"),
    "utf-16le": ("utf-16-le", "strict"),
    "utf-16be": ("utf-16-be", "strict"),
    # As Windows writes it: a mark, FF FE, then little-endian units.
    "utf-16": ("utf-16-le", "strict"),
}
MARKS = {"utf-16": b"\xff\xfe"}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--locale", default="zh_CN")
    ap.add_argument("--locale-dir", default="/usr/share/locale")
    ap.add_argument("--encoding", choices=sorted(ENCODINGS), default="ucs-2be")
    ap.add_argument("--output", required=True, help="file to write, or - for stdout")
    args = ap.parse_args()
    text = build(args.locale_dir, args.locale)
    if not text:
        sys.exit(f"no catalogs found for {args.locale} under {args.locale_dir}")
    data = MARKS.get(args.encoding, b"") + text.encode(*ENCODINGS[args.encoding])
    if args.output == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(args.output, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
