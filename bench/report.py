#!/usr/bin/env python3
"""Turns the rows of bench/run.sh into markdown tables.

usage: report.py RESULTS.csv [RESULTS.meta] > RESULTS.md

Each run is divided by the reference walker's run of the same round on the same tree:
commands that only find files by `refwalk count`, commands that rename by
`refwalk both` (count, then rename). The tables give the median and the spread of those
per-round ratios, so a slow stretch of the machine that hits a whole round cancels out.
"""
import csv
import statistics
import sys
from collections import defaultdict

COMMANDS = [
    # name, what it does, reference it is divided by
    ("ref_count", "reference walker, count", "ref_count"),
    ("ext_count", "extchanger, count pass alone (answered Cancel)", "ref_count"),
    ("find", "`find DIR -iname '*.img'`", "ref_count"),
    ("bfs", "`bfs DIR -iname '*.img'`", "ref_count"),
    ("fd", "`fdfind -u -e img . DIR`", "ref_count"),
    ("ref_both", "reference walker, count + rename", "ref_both"),
    ("ext_both", "extchanger, count + rename (answered OK)", "ref_both"),
    ("ref_apply", "reference walker, rename in one pass", "ref_apply"),
    ("ext_yes", "extchanger -y (one walk, renaming as it goes)", "ref_apply"),
    ("ext_both_nojournal", "extchanger, count + rename, no undo journal (answered OK)",
     "ref_both"),
    ("find_rename", "`find DIR -iname '*.img' -print0 \\| xargs -0 file-rename 's/\\.img$/.dcm/i'`",
     "ref_both"),
    ("mmv", "`mmv -p -g 'DIR/;*.[iI][mM][gG]' 'DIR/#1#2.dcm'`", "ref_both"),
]
WHAT = {name: what for name, what, _ in COMMANDS}
BASE = {name: base for name, _, base in COMMANDS}


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def fmt_ratio(x):
    return f"{x:.2f}" if x < 100 else f"{x:.0f}"


def main():
    rows = list(csv.DictReader(open(sys.argv[1], newline="")))
    meta = open(sys.argv[2]).read().splitlines() if len(sys.argv) > 2 else []

    # (fs, shape) -> round -> command -> wall seconds (None when the run failed)
    runs = defaultdict(lambda: defaultdict(dict))
    rss = defaultdict(lambda: defaultdict(list))
    info = {}
    order = []
    for row in rows:
        key = (row["fs"], row["shape"])
        if key not in info:
            order.append(key)
            info[key] = row
        wall = float(row["wall_s"]) if row["status"] == "0" else None
        runs[key][row["round"]][row["command"]] = wall
        rss[key][row["command"]].append(int(row["maxrss_kib"]))

    head = out = []
    out.append("# extchanger benchmark\n")
    out.append("Produced by `bench/run.sh`; raw rows in the CSV file of the same name.\n")
    if meta:
        out.append("```\n" + "\n".join(meta) + "\n```\n")
    out.append(
        "Ratio: a command's wall time divided by the reference walker's in the same round "
        "(`refwalk count` for commands that only find, `refwalk both` for commands that "
        "rename). Median over the rounds, with the interquartile range and the min–max of "
        "the per-round ratios. Wall times include process start and exit. Max RSS: the largest over the rounds (for a "
        "pipeline, the shell's own and that of the children it waited for, whichever is larger).\n")

    headline = []
    sections = []
    for key in order:
        fs, shape = key
        r0 = info[key]
        rounds = runs[key]
        out = sections
        out.append(f"## {shape} on {fs}\n")
        out.append(f"`{r0['spec']}`: {int(r0['folders']):,} folders, {int(r0['files']):,} files, "
                   f"{int(r0['matches']):,} matching; {len(rounds)} rounds.\n")
        out.append("| command | median time (ms) | ratio to reference | IQR | min–max | max RSS (MiB) |")
        out.append("|---|---:|---:|---:|---:|---:|")
        ratios_of = {}
        for name, what, base in COMMANDS:
            walls = [r[name] for r in rounds.values() if r.get(name) is not None]
            if not walls:
                if any(name in r for r in rounds.values()):
                    out.append(f"| {what} | failed or timed out | | | | |")
                continue
            ratios = [r[name] / r[base] for r in rounds.values()
                      if r.get(name) is not None and r.get(base)]
            ratios_of[name] = ratios
            lo, hi = quartiles(ratios)
            out.append(f"| {what} | {statistics.median(walls) * 1e3:.1f} | "
                       f"{fmt_ratio(statistics.median(ratios))} | "
                       f"{fmt_ratio(lo)}–{fmt_ratio(hi)} | "
                       f"{fmt_ratio(min(ratios))}–{fmt_ratio(max(ratios))} | "
                       f"{max(rss[key][name]) / 1024:.1f} |")
        out.append("")

        def per_round(num, den):
            return [r[num] / r[den] for r in rounds.values() if r.get(num) and r.get(den)]

        h = [f"{shape} / {fs}"]
        for num, den, goal, better in (("ext_count", "ref_count", 1.3, "le"),
                                       ("ext_both", "ref_both", 1.15, "le"),
                                       ("ext_yes", "ref_apply", 1.15, "le"),
                                       ("find_rename", "ext_both", 5.0, "ge")):
            v = per_round(num, den)
            if not v:
                h.append("–")
                continue
            m = statistics.median(v)
            ok = m <= goal if better == "le" else m >= goal
            h.append(f"{fmt_ratio(m)} ({'met' if ok else 'missed'})")
        headline.append(h)

    out = head
    out.append("## Targets\n")
    out.append("Medians of the per-round ratios.\n")
    out.append("| tree / file system | count pass: extchanger ÷ reference (≤ 1.3) "
               "| count + rename: extchanger ÷ reference (≤ 1.15) "
               "| `-y`, one walk: extchanger ÷ reference `apply` (≤ 1.15) "
               "| find \\| xargs file-rename ÷ extchanger (≥ 5) |")
    out.append("|---|---:|---:|---:|---:|")
    for h in headline:
        out.append("| " + " | ".join(h) + " |")
    out.append("")
    print("\n".join(head + sections))


if __name__ == "__main__":
    main()
