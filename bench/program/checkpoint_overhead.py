#!/usr/bin/env python3
"""The wall-time cost of --checkpoint: alternated pairs of the same run with
and without a fresh checkpoint file (which goes first alternates too), the
median of the per-pair ratios, and the load before and after.

Usage: bench/program/checkpoint_overhead.py MODDET [--order 256] [--threads 8]
       [--pairs 8] [--dir DIR (default: the system's temporary directory)]
"""
import argparse
import os
import random
import statistics
import subprocess
import tempfile
import time


def vector(m):
    rng = random.Random(5)
    return ",".join("u" if k == 2 else "w" if k == 3 else str(rng.randint(-9, 9)) for k in range(1, m + 1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("moddet")
    ap.add_argument("--order", type=int, default=256)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--pairs", type=int, default=8)
    ap.add_argument("--dir", default=None)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(dir=a.dir) as d:
        path = os.path.join(d, "v.txt")
        ck = os.path.join(d, "run.ck")
        with open(path, "w") as f:
            f.write(vector(a.order) + "\n")

        def run(with_ck):
            args = [a.moddet, "-q", "-j", str(a.threads), "-f", path]
            if with_ck:
                if os.path.exists(ck):
                    os.remove(ck)
                args += ["--checkpoint", ck]
            t0 = time.perf_counter()
            subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
            return time.perf_counter() - t0

        print("load before:", os.getloadavg(), "cpus:", os.cpu_count())
        ratios, plain, timed = [], [], []
        for k in range(a.pairs):
            if k % 2 == 0:
                x, y = run(False), run(True)
            else:
                y, x = run(True), run(False)
            plain.append(x)
            timed.append(y)
            ratios.append(y / x)
            print(f"pair {k}: none {x:.3f} s, checkpoint {y:.3f} s, {100 * (y / x - 1):+.1f} %", flush=True)
        print(f"order {a.order} over the integers, -j {a.threads}: median none {statistics.median(plain):.3f} s, "
              f"checkpoint {statistics.median(timed):.3f} s; median of per-pair ratios "
              f"{100 * (statistics.median(ratios) - 1):+.1f} %, pairs slower: {sum(r > 1 for r in ratios)} of {len(ratios)}")
        print("load after:", os.getloadavg())


if __name__ == "__main__":
    main()
