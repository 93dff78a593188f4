#!/usr/bin/env python3
"""--plan's memory and time against the run it plans, for every family.

For each case: the input is written to a file, `moddet --plan` gives the
planned memory ("memory:") and time ("time:"), then the run itself gives its
peak RSS (wait4's ru_maxrss) and wall time. Prints a Markdown table and the
load average before and after.

Usage: bench/program/plan_accuracy.py MODDET [--orders 100,300] [--threads 1,4,15]
                                             [--family F] [--only WORD] [--timeout S]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time


def number(rng, digits):
    s = "-" if rng.random() < 0.5 else ""
    return s + str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(digits - 1))


def vector(rng, count, digits, symbol_at=-1):
    return ",".join("u" if k == symbol_at else number(rng, digits) for k in range(count))


def dense(rng, n, digits, symbol=False):
    """A row a line; with symbol, the first entry x+c (no blank: one entry)."""
    rows = []
    for r in range(n):
        row = [number(rng, digits) for _ in range(n)]
        if symbol and r == 0:
            row[0] = "x+" + row[0].lstrip("-")
        rows.append(" ".join(row))
    return "\n".join(rows) + "\n"


# (family, minors, symbol): the input of order m with digits-digit entries.
def make_input(rng, family, m, digits, symbol):
    at = 1 if symbol else -1
    if family == "dense":
        return dense(rng, m, digits, symbol)
    if family == "symmetric-toeplitz":
        return vector(rng, m, digits, at)
    if family == "hankel":
        return vector(rng, 2 * m - 1, digits, at)
    if family == "toeplitz":
        c = vector(rng, m, digits, at)
        r = c.split(",")[0] + "," + vector(rng, m - 1, digits)
        return c + "; " + r
    raise ValueError(family)


UNITS = {"B": 1 / 1024, "KiB": 1, "MiB": 1024, "GiB": 1024 * 1024}


def planned(text):
    mem = re.search(r"^memory: +([0-9.]+) (B|KiB|MiB|GiB)", text, re.M)
    tm = re.search(r"^time: +~([0-9.e+-]+ s|[0-9:]+)", text, re.M)
    kib = float(mem.group(1)) * UNITS[mem.group(2)] if mem else -1
    secs = -1
    if tm:
        t = tm.group(1)
        if t.endswith(" s"):
            secs = float(t[:-2])
        else:
            parts = [int(x) for x in t.split(":")]
            secs = 0
            for p in parts:
                secs = secs * 60 + p
    return kib, secs


def run(cmd, timeout):
    """(status, wall seconds, peak RSS KiB); status None on a timeout. GNU
    time measures the peak: a child forked from Python would start from
    Python's resident memory (ru_maxrss survives exec)."""
    t0 = time.monotonic()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        p.communicate()
        return None, time.monotonic() - t0, 0
    wall = time.monotonic() - t0
    lines = err.strip().splitlines()
    status = p.returncode
    return status, wall, int(lines[-1]) if lines and lines[-1].isdigit() else 0


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("moddet")
    ap.add_argument("--orders", default="100,300,1000,2000")
    ap.add_argument("--threads", default="1,4,15")
    ap.add_argument("--only", default="")
    ap.add_argument("--family", default="", help="one family alone")
    ap.add_argument("--timeout", type=float, default=120)
    a = ap.parse_args()
    orders = [int(x) for x in a.orders.split(",")]
    threads = [int(x) for x in a.threads.split(",")]
    # family, minors, symbol, digits, modular, orders allowed
    kinds = []
    for fam in [a.family] if a.family else ("dense", "symmetric-toeplitz", "toeplitz", "hankel"):
        for minors in (False, True):
            for symbol in (False, True):
                for modular in (False, True):
                    kinds.append((fam, minors, symbol, modular))
    print(f"load average before: {loadavg()}", file=sys.stderr)
    print("| input | order | -j | plan memory | peak RSS | plan/RSS | plan time | wall | plan/wall |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    d = tempfile.mkdtemp()
    path = os.path.join(d, "in")
    for fam, minors, symbol, modular in kinds:
        for m in orders:
            # What finishes in a couple of minutes here: a dense order-2000
            # matrix over Z with 2-digit entries, symbols below order 1000.
            if symbol and m > 300 and not (fam == "dense" and not minors):
                continue
            if fam == "dense" and minors and m > 1000:
                continue
            digits = 2 if fam == "dense" and m >= 1000 and not modular else 10
            name = (f"{fam}{' minors' if minors else ''}{' one symbol' if symbol else ''}"
                    f"{' mod p' if modular else ''}, {digits} digits")
            if a.only and a.only not in name:
                continue
            rng = random.Random(m * 7 + len(name))
            with open(path, "w") as f:
                f.write(make_input(rng, fam, m, digits, symbol))
            base = [a.moddet, "--matrix", fam, "-q", "-f", path]
            if minors:
                base.append("--minors")
            if modular:
                base += ["-p", "1000003"]
            for j in threads:
                cmd = base + ["-j", str(j)]
                p = subprocess.run(cmd + ["--plan"], capture_output=True, text=True)
                if p.returncode != 0:
                    print(f"| {name} | {m} | {j} | plan failed: {p.stderr.strip()[:80]} |||||||")
                    continue
                kib, secs = planned(p.stdout)
                status, wall, rss = run(cmd, a.timeout)
                if status is None:
                    print(f"| {name} | {m} | {j} | {kib / 1024:.1f} MiB | (over {a.timeout:.0f} s) | | {secs:.3g} s | > {a.timeout:.0f} s | |")
                    continue
                print(f"| {name} | {m} | {j} | {kib / 1024:.1f} MiB | {rss / 1024:.1f} MiB | {kib / rss:.2f} "
                      f"| {secs:.3g} s | {wall:.3g} s | {secs / wall:.2f} |", flush=True)
    print(f"load average after: {loadavg()}", file=sys.stderr)
    os.remove(path)
    os.rmdir(d)


if __name__ == "__main__":
    main()
