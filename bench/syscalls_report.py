#!/usr/bin/env python3
"""Turns what bench/syscalls.sh collected into markdown.

usage: syscalls_report.py DATA_DIR MODE EXTCHANGER > syscalls.md
"""
import glob
import os
import re
import subprocess
import sys
import time
from collections import defaultdict

NAMES = [("ref_count", "refwalk count"), ("ext_count", "extchanger, Cancel"),
         ("ref_both", "refwalk both"), ("ext_both", "extchanger, OK")]
STAT_CALLS = {"stat", "lstat", "fstat", "newfstatat", "fstatat64", "statx", "access",
              "faccessat", "faccessat2"}
RENAME_CALLS = {"rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat"}


def tree_info(path):
    line = open(path).read().strip()
    return {k: (int(v) if v.isdigit() else v) for k, v in re.findall(r"(\w+)=(\S+)", line)}


def strace_counts(path):
    """Calls per system call from a `strace -c` table."""
    calls = {}
    for line in open(path):
        tok = line.split()
        if len(tok) not in (5, 6) or not re.fullmatch(r"[\d.]+", tok[0]):
            continue
        if tok[-1] != "total":
            calls[tok[-1]] = int(tok[3])
    return calls


def callgrind_total(path):
    for line in open(path):
        if line.startswith(("summary:", "totals:")):
            return int(line.split()[1])
    raise ValueError(f"no totals in {path}")


def per(x, n):
    return f"{x / n:.2f}" if n else "–"


def strace_section(data, out):
    order = ["grid", "flat", "wide", "million"]
    keys = sorted({tuple(os.path.basename(p).split(".")[1:3])
                   for p in glob.glob(f"{data}/strace.*.*.tree")},
                  key=lambda k: (k[0], order.index(k[1]) if k[1] in order else len(order), k[1]))
    if not keys:
        return
    out.append("## System calls (`strace -c -f`)\n")
    out.append("One run of each on the tree, less the same program's run on an empty folder "
               "(start-up, settings, the root folder), so the figures are the walk's own calls. "
               "Start-up calls (the empty folder's run) are given below each table.\n")
    for fs, shape in keys:
        info = tree_info(f"{data}/strace.{fs}.{shape}.tree")
        folders, files, matches = info["folders"], info["files"], info["matches"]
        walk, startup = {}, {}
        for name, _ in NAMES:
            tree = strace_counts(f"{data}/strace.{fs}.{shape}.{name}")
            empty = strace_counts(f"{data}/strace.{fs}.empty.{name}")
            walk[name] = {c: tree.get(c, 0) - empty.get(c, 0) for c in set(tree) | set(empty)}
            startup[name] = sum(empty.values())
        out.append(f"### {shape} on {fs}\n")
        out.append(f"`{info['shape']}`: {folders:,} folders, {files:,} files, {matches:,} matching.\n")
        out.append("| system call | " + " | ".join(label for _, label in NAMES) + " |")
        out.append("|---|" + "---:|" * len(NAMES))
        calls = sorted({c for w in walk.values() for c, n in w.items() if n},
                       key=lambda c: -max(abs(w.get(c, 0)) for w in walk.values()))
        for c in calls:
            out.append(f"| {c} | " + " | ".join(f"{walk[n].get(c, 0):,}" for n, _ in NAMES) + " |")
        totals = {n: sum(walk[n].values()) for n, _ in NAMES}
        out.append("| **total** | " + " | ".join(f"**{totals[n]:,}**" for n, _ in NAMES) + " |")
        out.append("| per folder | " + " | ".join(per(totals[n], folders) for n, _ in NAMES) + " |")
        out.append("| per file | " + " | ".join(per(totals[n], files) for n, _ in NAMES) + " |")
        stats = {n: sum(v for c, v in walk[n].items() if c in STAT_CALLS) for n, _ in NAMES}
        out.append("| stat-like calls | " + " | ".join(f"{stats[n]:,}" for n, _ in NAMES) + " |")
        renames = {n: sum(v for c, v in walk[n].items() if c in RENAME_CALLS) for n, _ in NAMES}
        out.append("| rename-like calls per match | " +
                   " | ".join(per(renames[n], matches) for n, _ in NAMES) + " |")
        out.append("| start-up (empty folder) | " +
                   " | ".join(f"{startup[n]:,}" for n, _ in NAMES) + " |")
        out.append("")


def callgrind_section(data, out):
    specs = sorted({os.path.basename(p).split(".")[1]
                    for p in glob.glob(f"{data}/callgrind.*.tree")})
    if not specs:
        return
    out.append("## Instructions (`valgrind --tool=callgrind`)\n")
    out.append("User-space instructions (the kernel's are not seen), one run on the tree less one "
               "on an empty folder, divided by the entries (files + folders below the root).\n")
    out.append("| tree | entries | refwalk count | extchanger, Cancel | extchanger, OK | "
               "extchanger start-up (empty folder) |")
    out.append("|---|---:|---:|---:|---:|---:|")
    for spec in specs:
        info = tree_info(f"{data}/callgrind.{spec}.tree")
        entries = info["files"] + info["folders"] - 1
        cells = []
        for name in ("ref_count", "ext_count", "ext_both"):
            tree = callgrind_total(f"{data}/callgrind.{spec}.tree.{name}")
            empty = callgrind_total(f"{data}/callgrind.{spec}.empty.{name}")
            cells.append(f"{(tree - empty) / entries:,.0f}")
        startup = callgrind_total(f"{data}/callgrind.{spec}.empty.ext_count")
        out.append(f"| `{spec}` | {entries:,} | " + " | ".join(cells) + f" | {startup:,} |")
    out.append("")
    for spec in specs:
        path = f"{data}/annotate.{spec}.ext_count"
        if os.path.exists(path) and os.path.getsize(path):
            out.append(f"Most costly functions of extchanger's count pass on `{spec}` "
                       "(self cost, start-up included):\n")
            out.append("```\n" + open(path).read().rstrip() + "\n```\n")


def rss_section(data, out):
    specs = sorted({os.path.basename(p).split(".")[1] for p in glob.glob(f"{data}/rss.*.tree")},
                   key=lambda s: tree_info(f"{data}/rss.{s}.tree")["files"])
    if not specs:
        return
    out.append("## Peak memory (maximum resident set size)\n")
    out.append("wait4's `ru_maxrss` of the largest of three runs, in KiB.\n")
    out.append("| tree | files | " + " | ".join(label for _, label in NAMES) + " |")
    out.append("|---|---:|" + "---:|" * len(NAMES))
    peak = defaultdict(dict)
    for spec in specs:
        info = tree_info(f"{data}/rss.{spec}.tree")
        for name, _ in NAMES:
            lines = [l.split() for l in open(f"{data}/rss.{spec}.{name}") if l.strip()]
            peak[spec][name] = max(int(l[3]) for l in lines)
            if any(l[4] != "0" for l in lines):
                peak[spec][name] = -1
        out.append(f"| `{spec}` | {info['files']:,} | " +
                   " | ".join(f"{peak[spec][n]:,}" if peak[spec][n] >= 0 else "failed"
                              for n, _ in NAMES) + " |")
    if len(specs) >= 2:
        small, large = specs[0], specs[-1]
        diffs = [f"{label}: {peak[large][n] - peak[small][n]:+,} KiB" for n, label in NAMES]
        out.append("")
        out.append(f"Growth from `{small}` to `{large}`: " + "; ".join(diffs) +
                   " (target for extchanger: within 1 MiB, i.e. 1,024 KiB).")
    out.append("")


def main():
    data, mode, extchanger = sys.argv[1:4]
    out = ["# extchanger: system calls, instructions, memory\n",
           "Produced by `bench/syscalls.sh`"
           + (" in quick mode (small trees)" if mode == "quick" else "") + ".\n"]
    try:
        rev = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)),
                              "rev-parse", "--short", "HEAD"], capture_output=True,
                             text=True).stdout.strip()
    except OSError:
        rev = "?"
    # Figures quoted elsewhere must say when and on what they were measured.
    date = time.strftime("%Y-%m-%dT%H:%MZ", time.gmtime())
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        model = next((line.split(":", 1)[1].strip() for line in cpuinfo
                      if line.startswith("model name")), "?")
    out.append(f"```\ndate={date}\ncpu={model} x {os.cpu_count()}\n"
               f"extchanger={extchanger} ({rev})\nkernel={os.uname().release}\n```\n")
    strace_section(data, out)
    callgrind_section(data, out)
    rss_section(data, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
