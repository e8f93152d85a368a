#!/usr/bin/env python3
"""Holds the GBK and GB 18030 codesets against one independent converter, in both directions:

    python3 codeset_oracle_test.py --filter build/default/tests/oracle/codeset_filter GB18030 java

Decoding: every single byte but the newline, every two-byte code of lead 81-FE and trail 40-7E or
80-FE, and the four-byte codes (for GB 18030 all of them, for GBK a stretch of the shape, which it has
as illegal). Encoding: every Unicode scalar value but the newline. Each code or character is followed
by a newline, which no code of either codeset contains, so one conversion of the whole gives each
one's answer on its own line: a character (or "illegal"), or bytes (or "lacks").

The codeset is read through codeset_filter (the engine over the codeset's descriptor, illegal units and
characters it lacks dropped). The oracles: glibc (iconv(1) -c), Python's codecs, the Java runtime's
charset and Node's TextDecoder (decoding only; the web's decoder has no encoder but UTF-8's). Every
difference is in KNOWN with both answers: the test fails when a difference is not there, or is there
with other answers, or has disappeared. Exit status 0 when all hold, 1 otherwise, 77 (a skipped test)
when the oracle is missing.
"""
import argparse
import codecs
import os
import shutil
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
NL = 0x0A

# The 2022 edition's moved cells: (cell, its character, the four-byte code that held that character
# before, the cell's former private-use character, which that code holds now).
MOVED_2022 = [
    ("A6D9", "U+FE10", "84318236", "U+E78D"), ("A6DA", "U+FE12", "84318238", "U+E78E"),
    ("A6DB", "U+FE11", "84318237", "U+E78F"), ("A6DC", "U+FE13", "84318239", "U+E790"),
    ("A6DD", "U+FE14", "84318330", "U+E791"), ("A6DE", "U+FE15", "84318331", "U+E792"),
    ("A6DF", "U+FE16", "84318332", "U+E793"), ("A6EC", "U+FE17", "84318333", "U+E794"),
    ("A6ED", "U+FE18", "84318334", "U+E795"), ("A6F3", "U+FE19", "84318335", "U+E796"),
    ("FE59", "U+9FB4", "82359037", "U+E81E"), ("FE61", "U+9FB5", "82359038", "U+E826"),
    ("FE66", "U+9FB6", "82359039", "U+E82B"), ("FE67", "U+9FB7", "82359130", "U+E82C"),
    ("FE6D", "U+9FB8", "82359131", "U+E832"), ("FE7E", "U+9FB9", "82359132", "U+E843"),
    ("FE90", "U+9FBA", "82359133", "U+E854"), ("FEA0", "U+9FBB", "82359134", "U+E864"),
]
# The same swap made by the 2005 edition, which the 2022 edition keeps.
A8BC_2005 = ("A8BC", "U+1E3F", "8135F437", "U+E7C7")
# glibc's six cells: (cell, its private-use character, glibc's character, that character's code).
GLIBC_CELLS = [
    ("FE51", "U+E816", "U+20087", "95329031"), ("FE52", "U+E817", "U+20089", "95329033"),
    ("FE53", "U+E818", "U+200CC", "95329730"), ("FE6C", "U+E831", "U+215D7", "9536B937"),
    ("FE76", "U+E83B", "U+2298F", "9630BA35"), ("FE91", "U+E855", "U+241FE", "9635B630"),
]


def swapped_rows(codeset, oracle, swaps):
    """An oracle that has each pair of a swap the other way round: both codes, both characters."""
    rows = []
    for cell, char, four, pua in swaps:
        rows += [(codeset, oracle, "decode", cell, char, pua), (codeset, oracle, "decode", four, pua, char),
                 (codeset, oracle, "encode", char, cell, four), (codeset, oracle, "encode", pua, four, cell)]
    return rows


# Every difference found, (codeset, oracle, direction, code or character, this codeset's answer, the
# oracle's). Decoding rows name the bytes and give characters ("illegal": none); encoding rows name the
# character and give bytes ("lacks": no code).
KNOWN = [
    # Python's gbk neither decodes the byte 0x80 nor encodes U+20AC to it (code page 936 and glibc do).
    ("GBK", "python", "decode", "80", "U+20AC", "illegal"),
    ("GBK", "python", "encode", "U+20AC", "80", "lacks"),
    # Node's decoder is the web's: 0x80 and A3A0 are decode-only fallbacks, and each four-byte code of a
    # moved character still decodes to that character, as the two-byte code does.
    ("GB18030", "node", "decode", "80", "illegal", "U+20AC"),
    ("GB18030", "node", "decode", "A3A0", "U+E5E5", "U+3000"),
] + [("GB18030", "node", "decode", four, pua, char) for cell, char, four, pua in MOVED_2022]
# Python's gb18030 is the 2000 edition: before both swaps.
KNOWN += swapped_rows("GB18030", "python", MOVED_2022 + [A8BC_2005])
# glibc has the moved cells, but not the private-use characters their four-byte codes hold now; and six
# cells of the user-defined area hold the characters the standard gives four-byte codes.
KNOWN += [("GB18030", "glibc", "decode", four, pua, "illegal") for cell, char, four, pua in MOVED_2022]
KNOWN += [("GB18030", "glibc", "encode", pua, four, "lacks") for cell, char, four, pua in MOVED_2022]
for cell, pua, char, four in GLIBC_CELLS:
    KNOWN += [("GB18030", "glibc", "decode", cell, pua, char), ("GB18030", "glibc", "encode", char, four, cell),
              ("GB18030", "glibc", "encode", pua, cell, "lacks")]


def u_plus(u):
    return f"U+{u:04X}"


def decode_codes(codeset):
    """The byte strings read one by one: single bytes, the two-byte area, four-byte codes."""
    codes = [bytes([b]) for b in range(0x100) if b != NL and not 0x81 <= b <= 0xFE]
    trails = [t for t in range(0x40, 0xFF) if t != 0x7F]
    codes += [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in trails]
    digits = range(0x30, 0x3A)
    leads = range(0x81, 0xFF) if codeset == "GB18030" else range(0x81, 0x83)
    codes += [bytes([b0, b1, b2, b3]) for b0 in leads for b1 in digits for b2 in range(0x81, 0xFF) for b3 in digits]
    return codes


def scalar_values():
    return [u for u in range(0x110000) if u != NL and not 0xD800 <= u <= 0xDFFF]


def joined(items):
    return b"\n".join(items) + b"\n"


def split(out, count, who):
    lines = out.split(b"\n")
    if len(lines) != count + 1 or lines[-1] != b"":
        sys.exit(f"{who}: {len(lines) - 1} lines for {count} inputs")
    return lines[:-1]


def decoded_answer(line, code, fffd_code):
    """A line of UTF-8 as "U+XXXX" or "illegal" (nothing, more than one character, or U+FFFD where the
    code is not that of U+FFFD: a converter's replacement)."""
    text = line.decode("utf-8", "surrogatepass")
    if len(text) == 1 and (text != "\ufffd" or code == fffd_code):
        return u_plus(ord(text))
    return "illegal"


def encoded_answer(line, u):
    """A line of bytes as hex or "lacks" (nothing, or "?" for a character other than "?")."""
    return "lacks" if line == b"" or (line == b"?" and u != 0x3F) else line.hex().upper()


def run(command, data, who, ok=(0,)):
    try:
        p = subprocess.run(command, input=data, capture_output=True, check=False)
    except OSError as e:
        sys.exit(f"{who}: {e}")
    if p.returncode not in ok:
        sys.exit(f"{who} failed ({p.returncode}): {p.stderr.decode(errors='replace')[:500]}")
    return p.stdout


class Oracle:
    """One reference converter: decode(bytes) and encode(bytes of UTF-8) give its output."""

    def __init__(self, name, codeset, args):
        self.name, self.codeset, self.args = name, codeset, args
        self.directions = ("decode",) if name == "node" else ("decode", "encode")

    def available(self):
        needs = {"glibc": self.args.iconv, "java": "java", "node": "node"}.get(self.name)
        if needs is not None and shutil.which(needs) is None:
            return False
        if self.name == "java":  # JavaCharset.java runs as a source file: a JDK, not only a runtime
            modules = subprocess.run(["java", "--list-modules"], capture_output=True, text=True, check=False)
            return "jdk.compiler" in modules.stdout
        return True

    def convert(self, direction, data):
        label = {"GBK": "gbk", "GB18030": "gb18030"}[self.codeset]
        if self.name == "glibc":
            frm, to = (self.codeset, "UTF-8") if direction == "decode" else ("UTF-8", self.codeset)
            return run([self.args.iconv, "-c", "-f", frm, "-t", to], data, "iconv", ok=(0, 1))
        if self.name == "python":
            if direction == "decode":
                # One code at a time: on some illegal four-byte codes the decoder's error takes in the
                # newline after them.
                decode, lines = codecs.getdecoder(label), []
                for code in data.split(b"\n")[:-1]:
                    try:
                        lines.append(decode(code)[0].encode("utf-8"))
                    except UnicodeDecodeError:
                        lines.append(b"")
                return joined(lines)
            return data.decode("utf-8").encode(label, "ignore")
        if self.name == "java":
            return run(["java", os.path.join(HERE, "JavaCharset.java"), self.codeset, direction], data, "java")
        script = f"process.stdout.write(new TextDecoder('{label}').decode(require('fs').readFileSync(0)))"
        return run(["node", "-e", script], data, "node")


def differences(codeset, oracle, args):
    """{(direction, key): (mine, theirs)} for every answer in which they differ."""
    found = {}
    items = {"decode": decode_codes(codeset), "encode": scalar_values()}
    inputs = {"decode": joined(items["decode"]), "encode": "\n".join(map(chr, items["encode"])).encode("utf-8") + b"\n"}
    fffd_code = bytes.fromhex("8431A437") if codeset == "GB18030" else None
    for direction in oracle.directions:
        mine_out = run([args.filter, codeset, direction], inputs[direction], "codeset_filter")
        theirs_out = oracle.convert(direction, inputs[direction])
        mine = split(mine_out, len(items[direction]), "codeset_filter")
        theirs = split(theirs_out, len(items[direction]), oracle.name)
        # Lines with the same bytes are the same answer; only the others are read.
        for i in (i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b):
            item = items[direction][i]
            if direction == "decode":
                key, a, b = item.hex().upper(), decoded_answer(mine[i], item, fffd_code), decoded_answer(theirs[i], item, fffd_code)
            else:
                key, a, b = u_plus(item), encoded_answer(mine[i], item), encoded_answer(theirs[i], item)
            if a != b:
                found[(direction, key)] = (a, b)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filter", required=True, help="the codeset_filter program")
    parser.add_argument("--iconv", default="iconv", help="the system's iconv(1)")
    parser.add_argument("--print", action="store_true", help="print the differences as KNOWN rows")
    parser.add_argument("codeset", choices=("GBK", "GB18030"))
    parser.add_argument("oracle", choices=("glibc", "python", "java", "node"))
    args = parser.parse_args()

    oracle = Oracle(args.oracle, args.codeset, args)
    if not oracle.available():
        print(f"skipped: no {args.oracle}")
        return SKIP
    found = differences(args.codeset, oracle, args)
    if args.print:
        for (direction, key), (a, b) in sorted(found.items()):
            print(f'    ("{args.codeset}", "{args.oracle}", "{direction}", "{key}", "{a}", "{b}"),')
        return 0
    known = {(d, key): (a, b) for cs, o, d, key, a, b in KNOWN if cs == args.codeset and o == args.oracle}
    failures = []
    for k in sorted(set(found) | set(known)):
        if k not in known:
            failures.append(f"{k[0]} {k[1]}: this codeset {found[k][0]}, {args.oracle} {found[k][1]} (not known)")
        elif k not in found:
            failures.append(f"{k[0]} {k[1]}: known as {known[k][0]} / {known[k][1]}, now both agree")
        elif found[k] != known[k]:
            failures.append(f"{k[0]} {k[1]}: known as {known[k][0]} / {known[k][1]}, now {found[k][0]} / {found[k][1]}")
    for line in failures[:40]:
        print(line)
    if failures:
        print(f"{len(failures)} rows differ from the known differences")
        return 1
    print(f"{args.codeset} against {args.oracle}: {len(found)} known differences, all else agrees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
