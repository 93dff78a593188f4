"""Shared fixtures: a seeded random source and references in exact integers."""

import os
import random

import pytest

P63 = 2**63 - 25  # the largest prime below 2^63
PRIMES = [2, 3, 5, 7, 65537, 2**31 - 1, 2**61 - 1, 2**62 + 135, P63]


@pytest.fixture
def rng(request):
    """random.Random seeded from MODDET_SEED (default 1) and the test's name."""
    seed = int(os.environ.get("MODDET_SEED", "1"))
    r = random.Random(f"{seed}:{request.node.name}")
    r.seed_text = f"MODDET_SEED={seed}"
    return r


def edge_residue(r, p):
    """A residue of p, biased to 0, 1 and p - 1."""
    return r.choice([0, 1, p - 1, r.randrange(p), r.randrange(p)])


def det_exact(a):
    """The determinant of a square list of int lists by fraction-free elimination."""
    m = [list(row) for row in a]
    n, sign, prev = len(m), 1, 1
    for k in range(n):
        pivot = next((i for i in range(k, n) if m[i][k] != 0), None)
        if pivot is None:
            return 0
        if pivot != k:
            m[k], m[pivot], sign = m[pivot], m[k], -sign
        for i in range(k + 1, n):
            for j in range(k + 1, n):
                m[i][j] = (m[i][j] * m[k][k] - m[i][k] * m[k][j]) // prev
        prev = m[k][k]
    return sign * (m[n - 1][n - 1] if n else 1)


def toeplitz(t):
    n = len(t)
    return [[t[abs(i - j)] for j in range(n)] for i in range(n)]
