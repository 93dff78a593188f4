#!/usr/bin/env python3
"""The many-variable problems of the sparse route, as matrices for moddet
(--matrix dense) and as Singular scripts, from one fixed seed.

  sparse_families.py list               the problem names
  sparse_families.py moddet NAME        the matrix, one row per line
  sparse_families.py singular NAME      a Singular script printing the
                                        determinant's number of terms
"""
import random
import sys


def generic(n):
    names = [f"x{i}_{j}" for i in range(n) for j in range(n)]
    return names, [[f"x{i}_{j}" for j in range(n)] for i in range(n)]


def symmetric_toeplitz(n):
    names = [f"t{k}" for k in range(1, n + 1)]
    return names, [[f"t{abs(i - j) + 1}" for j in range(n)] for i in range(n)]


def vandermonde(n):
    names = [f"x{i}" for i in range(1, n + 1)]
    rows = [[("1" if e == 0 else f"x{i}" if e == 1 else f"x{i}^{e}") for e in range(n)] for i in range(1, n + 1)]
    return names, rows


def sylvester(m, k):
    # f = a0 + a1 z + .. + am z^m, g = b0 + .. + bk z^k: k shifted rows of
    # f's coefficients from the top, then m of g's.
    a = [f"a{i}" for i in range(m + 1)]
    b = [f"b{i}" for i in range(k + 1)]
    n = m + k
    rows = []
    for s in range(k):
        rows.append(["0"] * s + a[::-1] + ["0"] * (n - m - 1 - s))
    for s in range(m):
        rows.append(["0"] * s + b[::-1] + ["0"] * (n - k - 1 - s))
    return a + b, rows


def random_monomials(n, k, seed=2026):
    rng = random.Random(seed)
    names = [f"y{i}" for i in range(1, k + 1)]
    rows = []
    for _ in range(n):
        row = []
        for _ in range(n):
            d = rng.randint(1, 2)
            e = [0] * k
            for _ in range(d):
                e[rng.randrange(k)] += 1
            c = rng.randint(1, 9) * rng.choice([1, -1])
            mono = "*".join(names[v] if e[v] == 1 else f"{names[v]}^{e[v]}" for v in range(k) if e[v])
            row.append(f"{c}*{mono}")
        rows.append(row)
    return names, rows


PROBLEMS = {}
for n in (6, 7, 8, 9):
    PROBLEMS[f"generic{n}"] = lambda n=n: generic(n)
for n in range(8, 15):
    PROBLEMS[f"toeplitz{n}"] = lambda n=n: symmetric_toeplitz(n)
for n in range(8, 13):
    PROBLEMS[f"vandermonde{n}"] = lambda n=n: vandermonde(n)
PROBLEMS["sylvester5_6"] = lambda: sylvester(5, 6)
PROBLEMS["monomials10"] = lambda: random_monomials(10, 10)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "list":
        print("\n".join(PROBLEMS))
        return
    what, name = sys.argv[1], sys.argv[2]
    names, rows = PROBLEMS[name]()
    if what == "moddet":
        print("\n".join(", ".join(r) for r in rows))
    else:
        n = len(rows)
        print(f"ring r = 0, ({', '.join(names)}), dp;")
        print(f"matrix M[{n}][{n}] = " + ", ".join(e for r in rows for e in r) + ";")
        print("poly d = det(M);")
        print("size(d);")
        print("quit;")


main()
