"""The module against the program on the same problems, and against SymPy.

    PYTHONPATH=build/python/python /usr/bin/python3 bench/python/overhead.py \
        [--tool build/python/tools/moddet] [--reps 7] [--threads 1]

Prints the median wall time of each side, measured alternately in one run, and
their ratio (module / other, and its inverse). The program's time includes starting the process and printing.
"""

import argparse
import random
import statistics
import subprocess
import time

import moddet


def median_time(fn, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def side_by_side(a, b, reps):
    """Medians of a and b, timed in turns so that the machine's load hits both alike."""
    ta, tb = [], []
    for _ in range(reps):
        ta.append(median_time(a, 1))
        tb.append(median_time(b, 1))
    return statistics.median(ta), statistics.median(tb)


def first_primes(n):
    primes, k = [], 2
    while len(primes) < n:
        if all(k % q for q in primes if q * q <= k):
            primes.append(k)
        k += 1
    return primes


def report(name, a_name, ta, b_name, tb):
    print(f"{name:38} {a_name} {ta * 1e3:10.2f} ms   {b_name:12} {tb * 1e3:10.2f} ms   "
          f"ratio {ta / tb:9.4g} ({tb / ta:.4g}x)")


def program_overhead(tool, reps, threads):
    # Both sides on the same number of threads: one where the program has no -j.
    has_j = "-j, --threads" in subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    threads_option = ["-j", str(threads)] if has_j else []
    if not has_j:
        threads = 1
    print(f"module against the program {tool}, {threads} thread(s) each")
    rng = random.Random(1)
    large = [str(rng.getrandbits(64)) for _ in range(200)]
    cases = {
        "order 10, over Z": "4,2,0,1,3,0,5,1,7,2".split(","),
        "order 10, u and w, over Z": "4,2,0,1,3,0,u,1,w,2".split(","),
        "order 200, 64-bit entries, over Z": large,
        "order 200, u, 64-bit entries, over Z": [large[0], "u"] + large[2:],
    }
    for name, t in cases.items():
        generator = [x if x in ("u", "w") else int(x) for x in t]
        text = ",".join(t)
        want = moddet.toeplitz_det(generator, threads=threads)

        def module():
            assert moddet.toeplitz_det(generator, threads=threads) == want

        def program():
            subprocess.run([tool, *threads_option, "--", text], check=True, stdout=subprocess.DEVNULL)

        # The small problems take well under a millisecond: more turns against the noise.
        tm, tp = side_by_side(module, program, reps if len(t) > 10 else 5 * reps)
        report(name, "module", tm, "program", tp)


def sympy_peers(reps, threads):
    import sympy
    from sympy.polys.matrices import DomainMatrix

    n = 100
    t = first_primes(n)
    rows = [[sympy.ZZ(t[abs(i - j)]) for j in range(n)] for i in range(n)]
    matrix = sympy.Matrix(n, n, lambda i, j: t[abs(i - j)])
    want = moddet.toeplitz_det(t, threads=threads)
    assert DomainMatrix(rows, (n, n), sympy.ZZ).det() == want

    def module():
        assert moddet.toeplitz_det(t, threads=threads) == want

    def domain():
        assert DomainMatrix(rows, (n, n), sympy.ZZ).det() == want

    def dense():
        assert matrix.det() == want

    print(f"module on {threads} thread(s) against SymPy {sympy.__version__}")
    tm, td = side_by_side(module, domain, reps)
    report("order 100, first 100 primes", "module", tm, "DomainMatrix", td)
    tm, ts = side_by_side(module, dense, max(3, reps // 2))
    report("order 100, first 100 primes", "module", tm, "Matrix.det()", ts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tool", default="build/python/tools/moddet")
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    print(f"moddet {moddet.__version__}, medians of {args.reps} runs in turns")
    program_overhead(args.tool, args.reps, args.threads)
    sympy_peers(args.reps, args.threads)


if __name__ == "__main__":
    main()
