#!/usr/bin/env python3
"""Dense polynomial matrices in few variables: moddet against Singular, SymPy and gp.

Usage: multivar_dense.py MODDET [--table linear|wide|quadratic ...] [--orders 16,20]
                         [--vars 3,4,5] [--cap 600] [--rss-gb 2.5] [--workers 5]
                         [--only moddet|peers --save FILE] [--load FILE ...]

The matrix of a case (order n, k variables among x, y, z, s, t, d digits,
degree 1 or 2) comes from random.Random(seed(n, k, d, degree)): each entry is
c0 + sum c_m * m over the monomials m of degree 1 (and 2) in the variables,
with c0 of max(d, 2) digits and every other c_m of exactly d digits, each sign
a coin toss. Tables:
  linear     degree 1, d = 1 (one-digit coefficients, two-digit constants)
  wide       degree 1, d = 50
  quadratic  degree 2, d = 1

Every run is the whole process (start-up, parsing, the determinant, printing),
timed by wall clock: moddet with -j 1 and -j 15 (median of 3, or one run past
20 s; --interpolation dense unless told otherwise), Singular's det
over QQ[...], SymPy's DomainMatrix.det over ZZ[...] and PARI/GP's matdet (one
run each). A peer run is killed after --cap seconds ("> 600 s") or when its
resident memory passes --rss-gb ("> 2.5 GB"); once a peer fails an order, its
larger orders of the same table and variable count are not run (they are
reported as the failed one). Peer runs go --workers at a time, beside each
other and beside whatever else the machine runs. The peers print the determinant at x, y, ... =
2, 3, 5, 7, 11 and that value is checked against moddet's result.
"""
import argparse
import concurrent.futures
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

NAMES = ["x", "y", "z", "s", "t"]
POINT = [2, 3, 5, 7, 11]
TABLES = {"linear": (1, 1), "wide": (1, 50), "quadratic": (2, 1)}  # degree, digits


def seed(n, k, digits, degree):
    return 1_000_003 * n + 10_007 * k + 101 * digits + degree


def monomials(k, degree):
    names = NAMES[:k]
    out = [(v,) for v in names]
    if degree == 2:
        out += [(names[i], names[j]) for i in range(k) for j in range(i, k)]
    return out


def matrix(n, k, digits, degree):
    """Rows of entries as strings every reader takes."""
    rng = random.Random(seed(n, k, digits, degree))

    def coefficient(d):
        c = rng.randint(10 ** (d - 1), 10**d - 1)
        return c if rng.random() < 0.5 else -c

    mons = monomials(k, degree)
    rows = []
    for _ in range(n):
        row = []
        for _ in range(n):
            s = str(coefficient(max(digits, 2)))
            for m in mons:
                c = coefficient(digits)
                s += (" - " if c < 0 else " + ") + str(abs(c)) + "*" + "*".join(m)
            row.append(s)
        rows.append(row)
    return rows


def value_at_point(rows_json, k):
    """moddet's JSON terms evaluated at POINT."""
    total = 0
    for term in rows_json["terms"]:
        v = int(term["coefficient"])
        for name, x in zip(NAMES[:k], POINT):
            v *= x ** term.get(name, 0)
        total += v
    return total


def run(cmd, cap, rss_gb, stdin_path=None):
    """(seconds, stdout) or (None, reason): the whole process, killed past the caps."""
    start = time.monotonic()
    with open(stdin_path or os.devnull, "rb") as inp, tempfile.TemporaryFile() as out:
        p = subprocess.Popen(cmd, stdin=inp, stdout=out, stderr=subprocess.DEVNULL)
        peak, nap = 0.0, 0.0005
        while p.poll() is None:
            time.sleep(nap)
            nap = min(2 * nap, 0.05)
            elapsed = time.monotonic() - start
            try:
                with open(f"/proc/{p.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            peak = max(peak, int(line.split()[1]) / 2**20)
            except OSError:
                pass
            if elapsed > cap or peak > rss_gb:
                p.kill()
                p.wait()
                return None, f"> {cap:g} s" if elapsed > cap else f"> {rss_gb:g} GB"
        seconds = time.monotonic() - start
        out.seek(0)
        text = out.read().decode()
    if p.returncode != 0:
        return None, f"status {p.returncode}"
    return seconds, text


def singular_script(rows, k):
    n = len(rows)
    names = ",".join(NAMES[:k])
    entries = ",\n".join(e for row in rows for e in row)
    subst = ", ".join(f"{v}, {x}" for v, x in zip(NAMES[:k], POINT))
    return (f"ring r = 0, ({names}), dp;\nmatrix M[{n}][{n}] =\n{entries};\n"
            f"poly d = det(M);\nprint(subst(d, {subst}));\nquit;\n")


def sympy_script(rows, k):
    names = " ".join(NAMES[:k])
    gens = ", ".join(NAMES[:k]) + ","
    body = ",\n".join("[" + ", ".join(row) + "]" for row in rows)
    return ("from sympy import ZZ, symbols\nfrom sympy.polys.matrices import DomainMatrix\n"
            f"K = ZZ[symbols('{names}')]\n{gens} = K.gens\n"
            f"M = DomainMatrix([\n{body}], ({len(rows)}, {len(rows)}), K)\n"
            f"print(M.det()({', '.join(map(str, POINT[:k]))}))\n")


def gp_script(rows, k):
    body = "; ".join(", ".join(row) for row in rows)  # gp ends a statement at a line break
    names = ",".join(NAMES[:k])
    vals = ",".join(map(str, POINT[:k]))
    return (f"default(parisizemax, 2^33);\nM = [{body}];\nd = matdet(M);\n"
            f"print(substvec(d, [{names}], [{vals}]));\nquit;\n")


PEERS = {
    "Singular": (singular_script, lambda path: ["Singular", "-q", path]),
    "SymPy": (sympy_script, lambda path: [sys.executable, path]),
    "gp": (gp_script, lambda path: ["gp", "-q", "-f", path]),
}


def moddet_case(moddet, rows, k, threads, reps, interpolation):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(", ".join(row) for row in rows) + "\n")
        path = f.name
    times, value = [], None
    try:
        for _ in range(reps):
            t, out = run([moddet, "--matrix", "dense", "--interpolation", interpolation, "--format", "json",
                          "-j", str(threads), "-f", path], 3600, 100)
            if t is None:
                raise SystemExit(f"moddet failed: {out}")
            times.append(t)
            value = value_at_point(json.loads(out), k)
            if t > 20:
                break  # one run of a long case
    finally:
        os.remove(path)
    return statistics.median(times), value


def peer_stream(peer, table, k, orders, cap, rss_gb, work):
    """One peer over increasing orders; stops at the first failure."""
    script_of, command = PEERS[peer]
    degree, digits = TABLES[table]
    results = {}
    failed = None
    for n in orders:
        if failed:
            results[n] = (None, failed, True)
            continue
        rows = matrix(n, k, digits, degree)
        path = os.path.join(work, f"{peer}_{table}_{k}_{n}" + (".py" if peer == "SymPy" else ".txt"))
        with open(path, "w") as f:
            f.write(script_of(rows, k))
        t, out = run(command(path), cap, rss_gb)
        if t is None:
            failed = out
            results[n] = (None, out, False)
        else:
            results[n] = (t, out.strip().splitlines()[-1].strip(), False)
        os.remove(path)
    return peer, table, k, results


def load():
    return os.getloadavg()[0]


def key(*parts):
    return "/".join(map(str, parts))


def run_moddet(a, tables, var_counts, orders):
    mine = {}
    for table in tables:
        degree, digits = TABLES[table]
        for k in var_counts:
            for n in orders:
                rows = matrix(n, k, digits, degree)
                t1, v1 = moddet_case(a.moddet, rows, k, 1, a.reps, a.interpolation)
                t15, v15 = moddet_case(a.moddet, rows, k, 15, a.reps, a.interpolation)
                if v1 != v15:
                    raise SystemExit(f"moddet -j 1 and -j 15 differ: {table} k={k} n={n}")
                mine[key(table, k, n)] = [t1, t15, str(v1)]
                print(f"# moddet {table} k={k} n={n}: -j1 {t1:.3f} s, -j15 {t15:.3f} s, load {load():.1f}",
                      flush=True)
    return mine


def run_peers(a, tables, var_counts, orders, peers):
    theirs = {}
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(a.workers) as pool:
        jobs = [pool.submit(peer_stream, p, t, k, orders, a.cap, a.rss_gb, work)
                for t in tables for k in var_counts for p in peers]
        for job in concurrent.futures.as_completed(jobs):
            peer, table, k, results = job.result()
            for n, r in results.items():
                theirs[key(peer, table, k, n)] = list(r)
            print(f"# {peer} {table} k={k} done, load {load():.1f}: " +
                  ", ".join(f"n={n} {'%.2f s' % r[0] if r[0] is not None else r[1]}" for n, r in results.items()),
                  flush=True)
    return theirs


def report(mine, theirs, tables, var_counts, orders, peers, cap):
    """Markdown tables; every peer's value at the point checked against moddet's."""
    def cell(r):
        t, why, skipped = r
        if t is not None:
            return f"{t:.2f}"
        return why + (" (not run)" if skipped else "")

    for table in tables:
        degree, digits = TABLES[table]
        print(f"\n{table}: degree {degree}, {digits}-digit coefficients\n")
        print("| vars | order | moddet -j 1 s | -j 15 s | " + " | ".join(f"{p} s" for p in peers) +
              " | fastest peer / -j 1 | / -j 15 |")
        print("|---:|---:|---:|---:|" + "---:|" * len(peers) + "---:|---:|")
        for k in var_counts:
            for n in orders:
                if key(table, k, n) not in mine:
                    continue
                t1, t15, value = mine[key(table, k, n)]
                rs = [theirs.get(key(p, table, k, n), [None, "not run", False]) for p in peers]
                for p, r in zip(peers, rs):
                    if r[0] is not None and r[1] != value:
                        raise SystemExit(f"{p} disagrees with moddet: {table} k={k} n={n}")
                done = [r[0] for r in rs if r[0] is not None]
                if done:
                    ratio = f"{min(done) / t1:.0f}x | {min(done) / t15:.0f}x"
                elif rs and all(r[1].startswith("> ") and r[1].endswith(" s") for r in rs):
                    ratio = f"> {cap / t1:.0f}x | > {cap / t15:.0f}x"
                else:
                    ratio = "none finished | none finished"
                print(f"| {k} | {n} | {t1:.3f} | {t15:.3f} | " + " | ".join(cell(r) for r in rs) +
                      f" | {ratio} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("moddet")
    ap.add_argument("--table", action="append", choices=list(TABLES))
    ap.add_argument("--orders", default="16,20,24,32,40")
    ap.add_argument("--vars", default="3,4,5")
    ap.add_argument("--peers", default="Singular,SymPy,gp")
    ap.add_argument("--cap", type=float, default=600)
    ap.add_argument("--rss-gb", type=float, default=2.5)
    ap.add_argument("--workers", type=int, default=5)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--interpolation", default="dense", help="moddet's --interpolation (default dense)")
    ap.add_argument("--only", choices=["moddet", "peers"], help="run one side and --save it")
    ap.add_argument("--save", help="write the measurements as JSON to this file")
    ap.add_argument("--load", action="append", default=[], help="measurements saved before, for the report")
    a = ap.parse_args()
    tables = a.table or ["linear"]
    orders = [int(x) for x in a.orders.split(",")]
    var_counts = [int(x) for x in a.vars.split(",")]
    peers = a.peers.split(",") if a.peers else []

    saved = {"moddet": {}, "peers": {}}
    for path in a.load:
        with open(path) as f:
            old = json.load(f)
        for side in saved:
            saved[side].update(old.get(side, {}))
    if not a.load:
        print(f"# load at the start {load():.1f}", flush=True)
        if a.only != "peers":
            saved["moddet"] = run_moddet(a, tables, var_counts, orders)
        if a.only != "moddet":
            saved["peers"] = run_peers(a, tables, var_counts, orders, peers)
        print(f"# load at the end {load():.1f}", flush=True)
        if a.save:
            with open(a.save, "w") as f:
                json.dump(saved, f)
    if a.only is None:
        report(saved["moddet"], saved["peers"], tables, var_counts, orders, peers, a.cap)


if __name__ == "__main__":
    main()
