#!/usr/bin/env python3
"""Turns the rows of bench/run-windows.sh into markdown tables.

usage: report_windows.py RESULTS.csv [RESULTS.meta] > TABLES.md

Pass times are those of bench/wintime (first open of the tree's root to its last close, per
pass), so Wine's process start-up and the time a Confirm box waits for its answer are left out.
Ratios are taken within a round (the same tree, minutes apart), then their median and range
over the rounds are given, so that a slow stretch of the machine that hits a whole round
cancels out.
"""
import csv
import statistics
import sys
from collections import defaultdict

COMMANDS = [
    ("ref_count", "refwalk_win32 count"),
    ("ref_both", "refwalk_win32 both"),
    ("cli_count", "ExtChanger.exe DIR, answered Cancel"),
    ("cli_both", "ExtChanger.exe DIR, answered OK"),
    ("drop_both", "window, DIR dropped (DoDragDrop), answered OK"),
    ("cli_both_nojournal", "ExtChanger.exe DIR, answered OK, no undo journal kept"),
]

# name, numerator (command, part), denominator (command, part), target
RATIOS = [
    ("CLI count ÷ ref count", ("cli_count", "count"), ("ref_count", "count"), 1.3),
    ("CLI count+rename ÷ ref both", ("cli_both", "total"), ("ref_both", "total"), 1.2),
    ("window drop ÷ CLI count+rename", ("drop_both", "total"), ("cli_both", "total"), 1.2),
    ("· CLI count pass ÷ ref both's count pass", ("cli_both", "count"), ("ref_both", "count"),
     None),
    ("· CLI rename pass ÷ ref rename pass", ("cli_both", "rename"), ("ref_both", "rename"), None),
    ("· drop count pass ÷ CLI count pass", ("drop_both", "count"), ("cli_both", "count"), None),
    ("· drop rename pass ÷ CLI rename pass", ("drop_both", "rename"), ("cli_both", "rename"),
     None),
    ("CLI count+rename with the undo journal ÷ without", ("cli_both", "total"),
     ("cli_both_nojournal", "total"), 1.15),
    ("· rename pass with the undo journal ÷ without", ("cli_both", "rename"),
     ("cli_both_nojournal", "rename"), None),
]


def number(text):
    return float(text) if text not in ("", None) else None


def spread(values):
    """median, first and third quartile, min, max"""
    if len(values) > 1:
        q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    else:
        q1 = q3 = values[0]
    return statistics.median(values), q1, q3, min(values), max(values)


def ms(values, digits=0):
    if not values:
        return "–"
    med, q1, q3, low, high = spread(values)
    f = f"{{:,.{digits}f}}"
    return f"**{f.format(med)}** [{f.format(q1)}–{f.format(q3)}] ({f.format(low)}–{f.format(high)})"


def ratio_text(values, target):
    med, q1, q3, low, high = spread(values)
    text = f"**{med:.2f}** [{q1:.2f}–{q3:.2f}] ({low:.2f}–{high:.2f})"
    if target is not None:
        text += f" | ≤{target:g}: {'met' if med <= target else 'missed'}"
    else:
        text += " | "
    return text


def part(row, name):
    count, rename = number(row["pass1_ms"]), number(row["pass2_ms"])
    if name == "count":
        return count
    if name == "rename":
        return rename
    return count + rename if rename is not None else None


def main():
    rows = list(csv.DictReader(open(sys.argv[1])))
    if len(sys.argv) > 2:
        print("```")
        print(open(sys.argv[2]).read().rstrip())
        print("```\n")
    shapes = []
    by = defaultdict(dict)  # (shape, round) -> command -> row
    for row in rows:
        if row["shape"] not in shapes:
            shapes.append(row["shape"])
        by[(row["shape"], int(row["round"]))][row["command"]] = row
    for shape in shapes:
        first = next(r for r in rows if r["shape"] == shape)
        rounds = sorted(k[1] for k in by if k[0] == shape)
        print(f"### {shape} ({first['spec']}): {int(first['files']):,} files in "
              f"{int(first['folders']):,} folders, {int(first['matches']):,} matching; "
              f"{len(rounds)} rounds\n")
        print("Pass times in ms: **median** [IQR] (min–max).\n")
        print("| command | count pass | rename pass | count + rename |")
        print("|---|---:|---:|---:|")
        for name, what in COMMANDS:
            runs = [by[(shape, r)][name] for r in rounds if name in by[(shape, r)]]
            if not runs:
                continue
            cells = []
            for p in ("count", "rename", "total"):
                values = [part(run, p) for run in runs]
                values = [v for v in values if v is not None]
                cells.append(ms(values))
            print(f"| `{name}`: {what} | " + " | ".join(cells) + " |")
        print()
        print("Ratios within a round: **median** [IQR] (min–max).\n")
        print("| ratio | value | target |")
        print("|---|---:|---|")
        for label, (num_cmd, num_part), (den_cmd, den_part), target in RATIOS:
            values = []
            for r in rounds:
                runs = by[(shape, r)]
                if num_cmd in runs and den_cmd in runs:
                    num, den = part(runs[num_cmd], num_part), part(runs[den_cmd], den_part)
                    if num is not None and den:
                        values.append(num / den)
            if values:
                print(f"| {label} | {ratio_text(values, target)} |")
        print()
        print("The timer against the reference walker's own clock (QueryPerformanceCounter "
              "around each pass): wintime − QPC, ms, **median** (min–max).\n")
        print("| pass | wintime − QPC | relative |")
        print("|---|---:|---:|")
        for label, time_key, qpc_key in (("count", "pass1_ms", "qpc1_ms"),
                                         ("rename", "pass2_ms", "qpc2_ms")):
            diffs, rel = [], []
            for r in rounds:
                for name in ("ref_count", "ref_both"):
                    run = by[(shape, r)].get(name)
                    if run and number(run[qpc_key]) is not None:
                        d = number(run[time_key]) - number(run[qpc_key])
                        diffs.append(d)
                        rel.append(d / number(run[qpc_key]) * 100)
            if diffs:
                print(f"| {label} | **{statistics.median(diffs):+.2f}** "
                      f"({min(diffs):+.2f} – {max(diffs):+.2f}) | "
                      f"**{statistics.median(rel):+.2f}%** ({min(rel):+.2f}% – {max(rel):+.2f}%) |")
        print()
    print("### Start-up: spawn of the Wine loader to the first open of the tree's root, ms\n")
    print("**median** [IQR] (min–max); the window's drop is left out (its walk waits for the "
          "drag).\n")
    print("| command | " + " | ".join(shapes) + " |")
    print("|---|" + "---:|" * len(shapes))
    for name, what in COMMANDS:
        if name == "drop_both":
            continue
        cells = []
        for shape in shapes:
            values = [number(r["startup_ms"]) for r in rows
                      if r["shape"] == shape and r["command"] == name]
            cells.append(ms(values))
        print(f"| `{name}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
