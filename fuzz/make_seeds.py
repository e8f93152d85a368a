#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

    python3 fuzz/make_seeds.py

Each target's input layout is described at the top of its source. Seeds are small and cover the classes
of character that take different paths; inputs that once failed are committed beside them as
regress-<what>.
"""
import os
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

EUCCN_SEEDS = {
    "gb2312": (4, "中文，标点！ABC".encode("gb2312") + b"\xd7\xfa\xf7\xfe\xaa\xa1"),
    "broken": (1, b"\xb0\x41\x80\xa0\xf8\xff\x8e\xa1\xfe\xfe\xb0"),
    "wide": (7, struct.pack("<IIII", 0x30001821, 0x20001821, 0xF0001821, 0x30003F7E) + b"\x41\x00"),
    "values": (3, struct.pack("<IIIIII", 0x554A, 0xE810, 0xFFE5, 0x10000, 0xD800, 0x7F)),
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
    for name, (room, data) in EUCCN_SEEDS.items():
        write("euccn", name, bytes([room]) + data)


if __name__ == "__main__":
    main()
