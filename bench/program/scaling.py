#!/usr/bin/env python3
"""Thread scaling of `moddet` runs: the evaluation phase (from -v) and the
whole run's wall time against one thread, medians of repetitions that
alternate the thread counts (forward, then backward), with the load before
and after. Two symbols at positions 2 and 3, small random entries.

Usage: bench/program/scaling.py MODDET [--orders 128,256,400] [--threads 1,2,4,8]
       [--reps 3] [--integers] [--prime P]
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time


def vector(m):
    rng = random.Random(5)
    return ",".join("u" if k == 2 else "w" if k == 3 else str(rng.randint(-9, 9)) for k in range(1, m + 1))


def run(moddet, path, threads, prime):
    args = [moddet, "-v", "-q", "-j", str(threads), "-f", path]
    if prime:
        args[1:1] = ["-p", str(prime)]
    t0 = time.perf_counter()
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    wall = time.perf_counter() - t0
    ev = float(re.search(r"evaluation: .*?([0-9.]+) ms", p.stderr).group(1))
    rec = float(re.search(r"reconstruction .*?: ([0-9.]+) ms", p.stderr).group(1))
    return wall * 1e3, ev, rec


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("moddet")
    ap.add_argument("--orders", default="128,256,400")
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--integers", action="store_true")
    ap.add_argument("--prime", type=int, default=4611686018427387847)
    a = ap.parse_args()
    prime = None if a.integers else a.prime
    threads = [int(t) for t in a.threads.split(",")]
    print("load before:", os.getloadavg(), "cpus:", os.cpu_count())
    print("mode:", "integers" if prime is None else f"modulo {prime}")
    print(f"{'order':>5} {'-j':>3} {'eval ms':>9} {'eval x':>7} {'eff':>5} {'wall ms':>9} {'wall x':>7} {'eff':>5} {'rec ms':>8}")
    with tempfile.TemporaryDirectory() as d:
        for m in [int(x) for x in a.orders.split(",")]:
            path = os.path.join(d, f"v{m}.txt")
            with open(path, "w") as f:
                f.write(vector(m) + "\n")
            got = {t: [] for t in threads}
            for r in range(a.reps):
                for t in threads if r % 2 == 0 else reversed(threads):
                    got[t].append(run(a.moddet, path, t, prime))
            med = {t: [statistics.median(x[i] for x in got[t]) for i in range(3)] for t in threads}
            base = med[threads[0]]
            for t in threads:
                w, e, rc = med[t]
                se, sw = base[1] / e, base[0] / w
                print(f"{m:>5} {t:>3} {e:>9.1f} {se:>7.2f} {se / t * threads[0]:>5.2f} {w:>9.1f} {sw:>7.2f} "
                      f"{sw / t * threads[0]:>5.2f} {rc:>8.1f}")
            sys.stdout.flush()
    print("load after:", os.getloadavg())


if __name__ == "__main__":
    main()
