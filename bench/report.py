#!/usr/bin/env python3
"""Runs the benchmark and prints the Markdown tables of the README's performance section.

    python3 bench/report.py [--build-dir build/bench] [--repetitions 5] [--json FILE]

Throughput is megabytes (10^6 bytes) of UCS-2BE input per second, the median of the repetitions,
which run interleaved in random order so that a slow spell of a shared machine spreads over all cases.
A ratio is this module's speed divided by the other's, both from the same run: above 1.0 this
module is faster. The reference loop (a direct table, no error handling) is the scalar limit of the
conversion: its ratio shows how close the module comes. Open + close and the short string (open,
conversion of 8 characters, reset, close) are times per round, their ratios the other's time divided by
this module's. --baseline-module runs another build of the module beside this one, for a before/after
column. --json reads the results of an earlier run instead of running the benchmark; --save-json
keeps this run's for it.

The other pairs (GB2312 -> UCS-2BE, UTF-8 -> GB2312, GB2312 -> UTF-8 and the eight between GBK or GB
18030 and UTF-8 or UCS-2BE, where this build has their modules) follow, a throughput table and open +
close each, MB/s of the pair's source codeset; the pairs between UTF-8 and GBK or GB 18030 also beside
encoding_rs, where the benchmark was built with it. With --baseline-module the baseline of a pair is
the module file of that pair beside the one named. Then every pair converting the same inputs with
both hex restoration flags (ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID; the inputs hold no hex text), and
that speed ÷ the default flags' from the same run.

The eighteen pairs between UTF-16 (UTF-16LE, UTF-16BE, UTF-16 with a mark) and GB2312, GBK or GB
18030 follow the same way, the UTF-16LE pairs with GBK and GB 18030 also beside encoding_rs (its UTF-16
in this machine's order).

Then whether each peer wrote exactly this module's bytes, from the hash of a fresh converter's output
(output_hash): marked UTF-16 output is compared in one byte order, since the system iconv and ICU
write the machine's (FF FE, little-endian here) and this module big-endian.

Last, the bars, each checked on this run's figures and printed as held or missed (nothing fails on
them: timings are reported, not asserted). The GBK and GB 18030 pairs: on the zh_CN and zh_TW catalogs
at least 2x the system iconv's and ICU's speed and 1.5x encoding_rs's; on the four-byte text at least
their speed (1x); open + close as cheap as UCS-2BE -> GB2312's (within 25%: around 0.1 µs the other
GB2312 pairs' own times, the same instructions, spread that far in one run; their ratios are printed
beside the bars, and bench/callgrind.sh gives the instructions). The UTF-16 pairs: each UTF-16LE pair
at least 2x the system iconv's and ICU's speed on both catalogs; each UTF-16BE -> X within 10% of
UCS-2BE -> X (speed at least 0.9x, on the same bytes); X -> UTF-16BE beside X -> UCS-2BE the same
way, reported with its bar in brackets (the issue sets none for that direction).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

INPUTS = [
    ("zh_CN", "zh_CN catalogs"),
    ("zh_TW", "zh_TW catalogs"),
    ("hanzi", "pure hanzi"),
    ("ascii", "pure ASCII"),
    ("lacking", "dense in characters GB2312 lacks"),
]
PEERS = [("iconv", "system iconv"), ("icu", "ICU")]
# The peers of the other pairs: encoding_rs only between UTF-8 and GBK or GB 18030.
PAIR_PEERS = PEERS + [("encoding_rs", "encoding_rs")]
# The other pairs, by the prefix of their cases' names, and their inputs.
PAIRS = [
    ("GB2312%UCS-2BE", "GB2312 → UCS-2BE"),
    ("UTF-8%GB2312", "UTF-8 → GB2312"),
    ("GB2312%UTF-8", "GB2312 → UTF-8"),
    ("UTF-8%GBK", "UTF-8 → GBK"),
    ("GBK%UTF-8", "GBK → UTF-8"),
    ("UCS-2BE%GBK", "UCS-2BE → GBK"),
    ("GBK%UCS-2BE", "GBK → UCS-2BE"),
    ("UTF-8%GB18030", "UTF-8 → GB18030"),
    ("GB18030%UTF-8", "GB18030 → UTF-8"),
    ("UCS-2BE%GB18030", "UCS-2BE → GB18030"),
    ("GB18030%UCS-2BE", "GB18030 → UCS-2BE"),
]
GB_CODESETS = ["GB2312", "GBK", "GB18030"]
UTF16_FORMS = ["UTF-16LE", "UTF-16BE", "UTF-16"]
UTF16_PAIRS = [(f"{u}%{x}", f"{u} → {x}") for u in UTF16_FORMS for x in GB_CODESETS]
UTF16_PAIRS += [(f"{x}%{u}", f"{x} → {u}") for u in UTF16_FORMS for x in GB_CODESETS]
# The pairs of the GBK and GB 18030 bars below.
GB_PAIRS = [b for b, _ in PAIRS if "GBK" in b or "GB18030" in b]
# The other GB2312 pairs, whose open + close gives the scale of those bars.
GB2312_PAIRS = [b for b, _ in PAIRS if b not in GB_PAIRS]
PAIRS += UTF16_PAIRS
PAIR_INPUTS = [
    ("zh_CN", "zh_CN catalogs"),
    ("zh_TW", "zh_TW catalogs"),
    ("hanzi", "pure hanzi"),
    ("ascii", "pure ASCII"),
    ("lacking", "dense in characters GB2312 lacks"),
    ("fourbyte", "four-byte GB 18030 text"),
    ("supplementary", "text with Extension B and emoji"),
]
# The bars: (input, peer, least ratio of this module's speed to the peer's).
CATALOGS = ("zh_CN", "zh_TW")
BARS = [(inp, peer, 2.0) for inp in CATALOGS for peer in ("iconv", "icu")]
BARS += [(inp, "encoding_rs", 1.5) for inp in CATALOGS]
BARS += [("fourbyte", peer, 1.0) for peer in ("iconv", "icu")]
# Open + close of a pair's module against the first pair's: at most this ratio of times. Every module
# runs the same instructions for it (bench/callgrind.sh), yet on a loaded machine the times of the
# other GB2312 pairs alone were 0.82-0.92x the first pair's in one run and 1.06-1.14x in another, so
# the bar is that spread plus a margin.
OPEN_CLOSE_TOLERANCE = 1.25
ENGINE_NAMES = {
    "module": "this module",
    "module_unhex": "with restoration",
    "module_translit": "this module, transliteration module present",
    "host": "this module via the host layer",
    "baseline": "baseline build",
    "reference": "reference loop",
    "iconv": "system iconv",
    "icu": "ICU",
    "encoding_rs": "encoding_rs",
}


def run_benchmark(build_dir, repetitions, min_time, baseline, extra):
    exe = os.path.join(build_dir, "bench", "icv_bench")
    if not os.access(exe, os.X_OK):
        sys.exit(f"report.py: {exe} not found; build it first: cmake --workflow --preset bench")
    env = dict(os.environ, LC_ALL="C")
    if baseline:
        env["ICV_BENCH_BASELINE_MODULE"] = os.path.abspath(baseline)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "bench.json")
        cmd = [exe, f"--benchmark_out={out}", "--benchmark_out_format=json",
               f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
               "--benchmark_enable_random_interleaving=true", f"--benchmark_min_time={min_time}"] + extra
        print("running:", " ".join(cmd), file=sys.stderr)
        subprocess.run(cmd, env=env, check=True, stdout=sys.stderr)
        with open(out) as f:
            return json.load(f)


def medians(results):
    """name -> result row: the median aggregate where there is one, else the single run."""
    rows = {}
    for b in results["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                rows[name] = b
        elif b.get("error_occurred"):
            rows[name] = b
        else:
            rows.setdefault(name.split("/iterations:")[0], b)
    return rows


def seconds(row):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row.get("time_unit", "ns")]
    return row["cpu_time"] * scale


def mbps(rows, engine, inp, prefix=""):
    row = rows.get(f"{prefix}convert/{engine}/{inp}")
    if row is None or row.get("error_occurred") or "bytes_per_second" not in row:
        return None
    return row["bytes_per_second"] / 1e6


def round_us(rows, case):
    """Microseconds per round of a case, or None when it did not run or failed."""
    row = rows.get(case)
    if row is None or row.get("error_occurred") or "cpu_time" not in row:
        return None
    return seconds(row) * 1e6


def fmt(value, pattern):
    return "–" if value is None else format(value, pattern)


def input_mb(rows, prefix, inp):
    """Megabytes of an input, from any case that converted it."""
    for n, r in rows.items():
        if n.startswith(prefix + "convert/") and n.endswith("/" + inp) and n.count("/") == prefix.count("/") + 2:
            if "input_bytes" in r:
                return r["input_bytes"] / 1e6
            if "input_chars" in r:
                return r["input_chars"] * 2 / 1e6
    return None


def input_label(binding, inp, label):
    """UCS-2BE holds the BMP only: its pairs' four-byte text has no Extension B."""
    return label + " (BMP only)" if inp == "fourbyte" and "UCS-2BE" in binding else label


def bars(rows):
    """The bars of the GBK and GB 18030 pairs on this run's figures, one line each, and a summary."""
    lines = []
    missing = []
    first = round_us(rows, "open_close/module")
    for binding in GB_PAIRS:
        prefix = binding + "/"
        if not any(n.startswith(prefix) for n in rows):
            missing.append(binding)
            continue
        title = dict(PAIRS)[binding]
        for inp, peer, least in BARS:
            ours = mbps(rows, "module", inp, prefix)
            theirs = mbps(rows, peer, inp, prefix)
            if f"{prefix}convert/{peer}/{inp}" not in rows:
                continue  # no such case: the peer lacks the conversion, or the pair this input
            ratio = ours / theirs if ours and theirs else None
            label = input_label(binding, inp, dict(PAIR_INPUTS)[inp])
            lines.append((title, f"{label}, ÷ {ENGINE_NAMES[peer]}", f"≥ {least:g}", ratio,
                          ratio is not None and ratio >= least))
        us = round_us(rows, f"{prefix}open_close/module")
        ratio = us / first if us and first else None
        lines.append((title, "open + close, time ÷ UCS-2BE → GB2312's", f"≤ {OPEN_CLOSE_TOLERANCE:g}", ratio,
                      ratio is not None and ratio <= OPEN_CLOSE_TOLERANCE))
    if not lines:
        if missing:
            print()
            print("No GBK or GB 18030 pair in this build: no bars to check.")
        return
    print()
    print("The bars of the GBK and GB 18030 pairs, on the figures above (reported, not asserted):")
    print()
    print("| Pair | measure | bar | this run | holds |")
    print("|---|---|---:|---:|---|")
    for title, what, bar, ratio, held in lines:
        print(f"| {title} | {what} | {bar} | {fmt(ratio, '.2f')} | {'yes' if held else '**no**'} |")
    held = sum(1 for line in lines if line[4])
    print()
    print(f"{held} of {len(lines)} bars hold.", end="")
    missed = [f"{t}, {w}" for t, w, _, _, h in lines if not h]
    if missed:
        print(" Missed: " + "; ".join(missed) + ".", end="")
    print()
    gb2312 = [round_us(rows, f"{b}/open_close/module") for b in GB2312_PAIRS]
    spread = [us / first for us in gb2312 if us and first]
    if spread:
        print(f"For scale: open + close of the other GB2312 pairs, time ÷ UCS-2BE → GB2312's, "
              f"{min(spread):.2f}-{max(spread):.2f}.")
    if missing:
        print("No module in this build (no figures, no bars): " + ", ".join(missing) + ".")


def utf16_bars(rows):
    """The bars of the UTF-16 pairs on this run's figures: (pair, measure, bar, ratio, held) each."""
    lines = []
    for x in GB_CODESETS:
        for binding in (f"UTF-16LE%{x}", f"{x}%UTF-16LE"):
            prefix = binding + "/"
            for inp in CATALOGS:
                for peer in ("iconv", "icu"):
                    ours = mbps(rows, "module", inp, prefix)
                    theirs = mbps(rows, peer, inp, prefix)
                    if ours is None and theirs is None:
                        continue
                    ratio = ours / theirs if ours and theirs else None
                    lines.append((dict(PAIRS)[binding], f"{dict(PAIR_INPUTS)[inp]}, ÷ {ENGINE_NAMES[peer]}", "≥ 2",
                                  ratio, ratio is not None and ratio >= 2.0))
    # UTF-16BE beside UCS-2BE on the same bytes; the first pair's cases have no prefix.
    for x in GB_CODESETS:
        for binding, reference, bar in ((f"UTF-16BE%{x}", f"UCS-2BE%{x}", "≥ 0.9"),
                                        (f"{x}%UTF-16BE", f"{x}%UCS-2BE", "(≥ 0.9)")):
            ref_prefix = "" if reference == "UCS-2BE%GB2312" else reference + "/"
            for inp in CATALOGS:
                ours = mbps(rows, "module", inp, binding + "/")
                theirs = mbps(rows, "module", inp, ref_prefix)
                if ours is None and theirs is None:
                    continue
                ratio = ours / theirs if ours and theirs else None
                ref_title = dict(PAIRS).get(reference, "UCS-2BE → GB2312")
                lines.append((dict(PAIRS)[binding], f"{dict(PAIR_INPUTS)[inp]}, ÷ {ref_title}", bar, ratio,
                              ratio is not None and ratio >= 0.9))
    return lines


def print_utf16_bars(rows):
    lines = utf16_bars(rows)
    if not lines:
        return
    print()
    print("The bars of the UTF-16 pairs, on the figures above (reported, not asserted; a bar in brackets is "
          "not the issue's, reported beside it):")
    print()
    print("| Pair | measure | bar | this run | holds |")
    print("|---|---|---:|---:|---|")
    for title, what, bar, ratio, held in lines:
        print(f"| {title} | {what} | {bar} | {fmt(ratio, '.2f')} | {'yes' if held else '**no**'} |")
    issue = [line for line in lines if not line[2].startswith("(")]
    held = sum(1 for line in issue if line[4])
    print()
    print(f"{held} of {len(issue)} of the issue's bars hold.", end="")
    missed = [f"{t}, {w}" for t, w, b, _, h in issue if not h]
    if missed:
        print(" Missed: " + "; ".join(missed) + ".", end="")
    extra = [line for line in lines if line[2].startswith("(")]
    if extra:
        print(f" Beside them {sum(1 for line in extra if line[4])} of {len(extra)} of X → UTF-16BE within "
              "10% of X → UCS-2BE.", end="")
    print()


def ucs2be_twin(binding):
    """The prefix of the UCS-2BE pair whose module writes the same bytes as `binding`'s on the same text:
    UCS-2BE -> X for UTF-16LE, UTF-16BE and UTF-16 -> X, X -> UCS-2BE for X -> UTF-16BE; else None."""
    source, target = binding.split("%")
    if source in UTF16_FORMS:
        return "" if target == "GB2312" else f"UCS-2BE%{target}/"
    if target == "UTF-16BE":
        return f"{source}%UCS-2BE/"
    return None


def equal_output_table(rows):
    """Whether each peer wrote this module's bytes, pair by pair and input by input, and whether a UTF-16
    pair's module wrote the bytes of the UCS-2BE pair beside it."""
    pairs = [("", "UCS-2BE → GB2312", INPUTS)] + [(b + "/", t, PAIR_INPUTS) for b, t in PAIRS]
    peers = [p for p in PAIR_PEERS if any(f"/convert/{p[0]}/" in n or n.startswith(f"convert/{p[0]}/") for n in rows)]
    lines = []
    twins = []
    for prefix, title, inputs in pairs:
        for inp, label in inputs:
            row = rows.get(f"{prefix}convert/module/{inp}")
            if row is None or "output_hash" not in row:
                continue
            cells = []
            for peer, _ in peers:
                theirs = rows.get(f"{prefix}convert/{peer}/{inp}")
                if theirs is None or "output_hash" not in theirs:
                    cells.append("")
                elif theirs["output_hash"] == row["output_hash"]:
                    cells.append("same")
                else:
                    cells.append(f"**differs** ({int(theirs['output_bytes'])} bytes, "
                                 f"this module {int(row['output_bytes'])})")
            twin = ucs2be_twin(prefix[:-1]) if prefix else None
            if twin is not None:
                theirs = rows.get(f"{twin}convert/module/{inp}")
                if theirs is None or "output_hash" not in theirs:
                    cells.append("")
                else:
                    same = theirs["output_hash"] == row["output_hash"]
                    cells.append("same" if same else "**differs**")
                    twins.append(same)
            elif prefix.startswith("UTF-16") or "%UTF-16" in prefix:
                cells.append("–")
            else:
                cells.append("")
            if any(cells):
                lines.append(f"| {title}, {input_label(prefix[:-1], inp, label)} | " + " | ".join(cells) + " |")
    if not lines:
        return
    print()
    print("Output of each peer beside this module's, from a fresh converter (hash of the bytes; marked UTF-16 "
          "in one byte order), and of this module's UTF-16 pairs beside its UCS-2BE pair of the same text "
          "and the same GB target or source (UCS-2BE → X for UTF-16* → X, X → UCS-2BE for X → UTF-16BE; "
          "– where the bytes differ by design):")
    print()
    print("| Pair, input | " + " | ".join(name for _, name in peers) + " | UCS-2BE pair |")
    print("|---|" + "---|" * (len(peers) + 1))
    for line in lines:
        print(line)
    if twins:
        print()
        print(f"{sum(twins)} of {len(twins)} UTF-16 conversions wrote the bytes of the UCS-2BE pair beside them.")


def pair_tables(rows, binding, title):
    """The throughput and open + close tables of one of the other pairs."""
    prefix = binding + "/"
    engines = [e for e in ("module", "baseline") if f"{prefix}convert/{e}/zh_CN" in rows]
    peers = [p for p in PAIR_PEERS if f"{prefix}convert/{p[0]}/zh_CN" in rows]
    versus = [p for p, _ in peers] + [e for e in engines if e != "module"]
    print()
    print(f"{title}: throughput, MB/s of the source text (median), and this module's speed ÷ each other's:")
    print()
    head = ["Input", "MB"] + [ENGINE_NAMES[e] for e in engines] + [name for _, name in peers]
    head += [f"÷ {ENGINE_NAMES[e]}" for e in versus]
    print("| " + " | ".join(head) + " |")
    print("|---|" + "---:|" * (len(head) - 1))
    for inp, label in PAIR_INPUTS:
        if not any(f"{prefix}convert/{e}/{inp}" in rows for e in engines + [p for p, _ in peers]):
            continue
        ours = mbps(rows, "module", inp, prefix)
        cells = [input_label(binding, inp, label), fmt(input_mb(rows, prefix, inp), ".2f")]
        cells += [fmt(mbps(rows, e, inp, prefix), ".0f") for e in engines + [p for p, _ in peers]]
        for e in versus:
            theirs = mbps(rows, e, inp, prefix)
            cells.append(fmt(ours / theirs if ours and theirs else None, ".2f"))
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"{title}: open + close of one converter, µs, its time ÷ this module's, and heap memory held by an "
          "open converter:")
    print()
    print("| Converter | open + close, µs | ÷ this module | heap bytes per open converter |")
    print("|---|---:|---:|---:|")
    ours = round_us(rows, f"{prefix}open_close/module")
    # encoding_rs has no open + close: its decoders and encoders are values on the caller's stack.
    for e in [e for e in engines + [p for p, _ in peers] if f"{prefix}open_close/{e}" in rows]:
        us = round_us(rows, f"{prefix}open_close/{e}")
        mem = rows.get(f"{prefix}open_memory/{e}")
        heap = mem.get("heap_bytes_per_open") if mem else None
        ratio = us / ours if us and ours and e != "module" else None
        print(f"| {ENGINE_NAMES[e]} | {fmt(us, '.2f')} | {fmt(ratio, '.2f')} | {fmt(heap, '.0f')} |")


def unhex_table(rows):
    """Every pair with both restoration flags beside the default flags."""
    pairs = [("", "UCS-2BE → GB2312", INPUTS)] + [(b + "/", t, PAIR_INPUTS) for b, t in PAIRS]
    lines = []
    for prefix, title, inputs in pairs:
        for inp, label in inputs:
            ours = mbps(rows, "module", inp, prefix)
            unhex = mbps(rows, "module_unhex", inp, prefix)
            if unhex is None:
                continue
            ratio = unhex / ours if ours else None
            label = input_label(prefix[:-1], inp, label)
            lines.append(f"| {title}, {label} | {fmt(ours, '.0f')} | {fmt(unhex, '.0f')} | {fmt(ratio, '.2f')} |")
    if not lines:
        return
    print()
    print("With both hex restoration flags (ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID), on the same inputs, MB/s "
          "of the source text (median), and that speed ÷ the default flags':")
    print()
    print("| Pair, input | default flags | with restoration | ÷ default flags |")
    print("|---|---:|---:|---:|")
    for line in lines:
        print(line)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench"))
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--min-time", default="0.5", help="seconds per repetition of each case")
    ap.add_argument("--baseline-module", help="another build of the module to run beside this one")
    ap.add_argument("--json", help="results of an earlier run (--benchmark_out) to report instead")
    ap.add_argument("--save-json", help="also write this run's results to this file, for a later --json")
    ap.add_argument("bench_args", nargs="*", help="further arguments for icv_bench, after --")
    args = ap.parse_args()

    if args.json:
        with open(args.json) as f:
            results = json.load(f)
    else:
        results = run_benchmark(args.build_dir, args.repetitions, args.min_time, args.baseline_module,
                                args.bench_args)
        if args.save_json:
            with open(args.save_json, "w") as f:
                json.dump(results, f)
    rows = medians(results)

    engines = [e for e in ("module", "host", "baseline", "reference")
               if any(f"convert/{e}/" in n for n in rows)]
    peers = [p for p in PEERS if any(f"convert/{p[0]}/" in n for n in rows)]
    # Ratios of the module to the peers, then to the baseline build and the reference loop if they ran.
    extras = [e for e in ("baseline", "reference") if e in engines]
    versus = [p for p, _ in peers] + extras

    print("Throughput, MB/s of UCS-2BE input (median), and this module's speed ÷ each other's:")
    print()
    head = ["Input", "MB"] + [ENGINE_NAMES[e] for e in engines] + [name for _, name in peers]
    head += [f"÷ {name}" for _, name in peers]
    head += [f"÷ {e}" for e in extras]
    print("| " + " | ".join(head) + " |")
    print("|---|" + "---:|" * (len(head) - 1))
    for inp, label in INPUTS:
        size = input_mb(rows, "", inp)
        ours = mbps(rows, "module", inp)
        cells = [label, fmt(size, ".2f")]
        cells += [fmt(mbps(rows, e, inp), ".0f") for e in engines]
        cells += [fmt(mbps(rows, p, inp), ".0f") for p, _ in peers]
        for e in versus:
            theirs = mbps(rows, e, inp)
            cells.append(fmt(ours / theirs if ours and theirs else None, ".2f"))
        print("| " + " | ".join(cells) + " |")

    converters = [e for e in ("module", "module_translit", "host", "baseline") if e in engines or
                  f"open_close/{e}" in rows] + [p for p, _ in peers]
    ours = round_us(rows, "open_close/module")
    print()
    print("Open + close of one converter (the module without and with the transliteration module present),")
    print("its time ÷ this module's, and heap memory held by an open converter:")
    print()
    print("| Converter | open + close, µs | ÷ this module | heap bytes per open converter |")
    print("|---|---:|---:|---:|")
    for e in converters:
        us = round_us(rows, f"open_close/{e}")
        mem = rows.get(f"open_memory/{e}")
        heap = mem.get("heap_bytes_per_open") if mem else None
        ratio = us / ours if us and ours and e != "module" else None
        print(f"| {ENGINE_NAMES[e]} | {fmt(us, '.2f')} | {fmt(ratio, '.2f')} | {fmt(heap, '.0f')} |")

    shorts = [e for e in ("module", "host", "baseline") if f"short_string/{e}" in rows]
    short_peers = [p for p in PEERS if f"short_string/{p[0]}" in rows]
    if shorts or short_peers:
        ours = round_us(rows, "short_string/module")
        chars = next((int(r["input_chars"]) for n, r in rows.items()
                      if n.startswith("short_string/") and "input_chars" in r), None)
        print()
        print(f"One short string of {fmt(chars, 'd')} characters (open, convert, reset, close), µs, "
              "and this module's speed ÷ each other's:")
        print()
        head = ["Case"] + [ENGINE_NAMES[e] for e in shorts] + [name for _, name in short_peers]
        extras = [e for e in ("baseline",) if e in shorts]
        others = [p for p, _ in short_peers] + extras
        head += [f"÷ {name}" for _, name in short_peers] + [f"÷ {e}" for e in extras]
        print("| " + " | ".join(head) + " |")
        print("|---|" + "---:|" * (len(head) - 1))
        cells = ["short string"] + [fmt(round_us(rows, f"short_string/{e}"), ".2f")
                                    for e in shorts + [p for p, _ in short_peers]]
        for e in others:
            theirs = round_us(rows, f"short_string/{e}")
            cells.append(fmt(theirs / ours if ours and theirs else None, ".2f"))
        print("| " + " | ".join(cells) + " |")

    for binding, title in PAIRS:
        if any(n.startswith(binding + "/") for n in rows):
            pair_tables(rows, binding, title)
    unhex_table(rows)
    equal_output_table(rows)
    bars(rows)
    print_utf16_bars(rows)

    # Where the converters write different bytes, the comparison is still of equal work, but say so.
    notes = []
    for inp, label in INPUTS:
        sizes = {e: rows[f"convert/{e}/{inp}"].get("output_bytes")
                 for e in engines + [p for p, _ in peers] if f"convert/{e}/{inp}" in rows}
        if len({v for v in sizes.values() if v is not None}) > 1:
            notes.append(f"{label}: output bytes " +
                         ", ".join(f"{ENGINE_NAMES[e]} {int(v)}" for e, v in sizes.items() if v is not None))
    for binding, title in PAIRS:
        for inp, label in PAIR_INPUTS:
            sizes = {e: rows[f"{binding}/convert/{e}/{inp}"].get("output_bytes")
                     for e in ("module", "baseline", "iconv", "icu", "encoding_rs")
                     if f"{binding}/convert/{e}/{inp}" in rows}
            if len({v for v in sizes.values() if v is not None}) > 1:
                notes.append(f"{title}, {input_label(binding, inp, label)}: output bytes " +
                             ", ".join(f"{ENGINE_NAMES[e]} {int(v)}" for e, v in sizes.items() if v is not None))
    if notes:
        print()
        print("Output sizes that differ (mappings of a few symbols differ between converters):")
        for n in notes:
            print(f"- {n}")
    failed = [f"{name}: {row.get('error_message', 'error')}" for name, row in rows.items()
              if row.get("error_occurred")]
    if failed:
        print()
        print("Cases without a figure:")
        for n in failed:
            print(f"- {n}")

    ctx = results.get("context", {})
    print()
    reps = "" if args.json else f"{args.repetitions} repetitions; "
    print(f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; {reps}"
          f"load average {', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}.")


if __name__ == "__main__":
    main()
