"""The kernels against references in Python's exact integers."""

import pytest

import moddet
from conftest import P63, PRIMES, det_exact, edge_residue, toeplitz


def random_matrix(rng, n, p):
    a = [[edge_residue(rng, p) for _ in range(n)] for _ in range(n)]
    if n >= 2 and rng.random() < 0.25:  # singular: a repeated row
        a[rng.randrange(n)] = list(a[0])
    return a


@pytest.mark.parametrize("p", PRIMES)
def test_det_mod_matches_exact_determinant(rng, p):
    for n in list(range(0, 9)) + [17, 30]:
        a = random_matrix(rng, n, p)
        copy = [list(row) for row in a]
        assert moddet.det_mod(a, p) == det_exact(a) % p, (rng.seed_text, p, a)
        assert a == copy  # det64s ran on a copy


def test_det_mod_takes_numpy_arrays_of_any_layout(rng):
    np = pytest.importorskip("numpy")
    p = P63
    a = np.array(random_matrix(rng, 12, p), dtype=np.uint64)
    before = a.copy()
    views = [a, a.T, np.asfortranarray(a), a[::2, ::2], a[1:, :-1], a[::-1, ::-1], a[::-2, 1::2],
             a.astype(a.dtype.newbyteorder())]
    for v in views:
        want = det_exact(v.tolist()) % p
        assert moddet.det_mod(v, p) == want, rng.seed_text
    assert (a == before).all()
    assert moddet.det_mod(np.zeros((0, 0), dtype=np.uint64), p) == 1


@pytest.mark.parametrize("p", PRIMES)
def test_toeplitz_det_mod_matches_exact_determinant(rng, p):
    # Small primes and zero leading entries give zero leading minors.
    for n in list(range(0, 10)) + [23, 40]:
        t = [edge_residue(rng, p) for _ in range(n)]
        if n and rng.random() < 0.3:
            t[0] = 0
        assert moddet.toeplitz_det_mod(t, p) == det_exact(toeplitz(t)) % p, (rng.seed_text, p, t)


def poly_eval(c, x, p):
    v = 0
    for coefficient in reversed(c):
        v = (v * x + coefficient) % p
    return v


@pytest.mark.parametrize("p", PRIMES[3:])
def test_interpolate_recovers_the_polynomial(rng, p):
    for n in [0, 1, 2, 3, 8, 33]:
        xs = rng.sample(range(p), min(n, p))
        n = len(xs)
        for degree in {-1, 0, n // 2, n - 1}:
            if degree >= n:
                continue
            c = [edge_residue(rng, p) for _ in range(degree + 1)]
            if c:
                c[-1] = c[-1] or 1
            ys = [poly_eval(c, x, p) for x in xs]
            assert moddet.interpolate(xs, ys, p) == c, (rng.seed_text, p, xs, ys)


def test_interpolate_edges():
    # The polynomial 2x^3 + 5 modulo 101 and the zero polynomial.
    assert moddet.interpolate([1, 2, 3, 4], [7, 21, 59, 32], 101) == [5, 0, 0, 2]
    assert moddet.interpolate([4, 9], [0, 0], 11) == []
    assert moddet.interpolate([], [], 11) == []
    assert moddet.interpolate([P63 - 1], [P63 - 2], P63) == [P63 - 2]
