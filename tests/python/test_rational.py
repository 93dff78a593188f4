"""Rational entries: Fractions and SymPy Rationals in every family, against SymPy's det over QQ."""

from fractions import Fraction

import pytest

import moddet

sympy = pytest.importorskip("sympy")
x, y, u, w = sympy.symbols("x y u w")
P = 2**61 - 1


def rational(rng):
    """A Fraction: small, one-digit denominators, or 25 digits over 50."""
    kind = rng.randrange(4)
    if kind == 0:
        return Fraction(rng.randrange(-9, 10))
    if kind == 3:
        return Fraction(rng.randrange(-10**25, 10**25), rng.randrange(1, 10**50))
    return Fraction(rng.randrange(-30, 31), rng.randrange(1, 13))


def as_sympy(v):
    return sympy.Rational(v.numerator, v.denominator) if isinstance(v, Fraction) else v


def expected(matrix):
    """SymPy's determinant of the matrix of SymPy values."""
    return sympy.expand(sympy.Matrix(matrix).det(method="berkowitz"))


def residue(c, p):
    c = Fraction(c)
    return c.numerator * pow(c.denominator, -1, p) % p


def same(result, want):
    if isinstance(result, moddet.Polynomial):
        return sympy.expand(result.to_sympy() - want) == 0
    return result == want


def test_dense_matrices_of_fractions_and_rational_polynomials_match_sympy(rng):
    for trial in range(30):
        n = rng.randrange(1, 6)
        entries = []
        for _ in range(n):
            row = []
            for _ in range(n):
                c = rational(rng)
                kind = rng.randrange(3)
                # A Fraction, a SymPy Rational, or a polynomial with rational coefficients.
                row.append(c if kind == 0 else as_sympy(c) if kind == 1 else as_sympy(c) * x + as_sympy(rational(rng)) * y**2)
            entries.append(row)
        want = expected([[as_sympy(e) for e in row] for row in entries])
        got = moddet.det(entries)
        assert same(got, want), (rng.seed_text, trial, entries)
        if not isinstance(got, moddet.Polynomial):
            assert isinstance(got, int) == (sympy.Rational(want).q == 1)
            assert isinstance(got, (int, Fraction))
        else:
            assert all(isinstance(c, int) or (isinstance(c, Fraction) and c.denominator > 1) for c in got.values())


def structured(rng, family, m):
    """The module's call and the matrix's entries as SymPy values."""
    if family == "symmetric-toeplitz":
        t = [rational(rng) for _ in range(m)]
        t[rng.randrange(m)] = "u"
        s = [as_sympy(v) if v != "u" else u for v in t]
        return [t], lambda i, j: s[abs(i - j)]
    if family == "toeplitz":
        c = [rational(rng) for _ in range(m)]
        r = [c[0]] + [sympy.Rational(1, rng.randrange(1, 9)) for _ in range(m - 1)]
        if m > 1:
            r[1] = "w"
        sc = [as_sympy(v) for v in c]
        sr = [w if v == "w" else as_sympy(v) for v in r]
        return [c, r], lambda i, j: sc[i - j] if i >= j else sr[j - i]
    h = [rational(rng) for _ in range(2 * m - 1)]
    h[rng.randrange(len(h))] = "u"
    sh = [u if v == "u" else as_sympy(v) for v in h]
    return [h], lambda i, j: sh[i + j]


@pytest.mark.parametrize("family", ["symmetric-toeplitz", "toeplitz", "hankel"])
def test_structured_families_of_fractions_match_sympy_with_minors(rng, family):
    for trial in range(12):
        m = rng.randrange(1, 7)
        lists, at = structured(rng, family, m)
        got = moddet.minors(*lists, matrix=family)
        assert len(got) == m
        for k, minor in enumerate(got, start=1):
            want = expected([[at(i, j) for j in range(k)] for i in range(k)])
            assert same(minor, want), (rng.seed_text, trial, lists, k)
        # Modulo a prime: the residues of the rational result.
        modular, whole = moddet.minors(*lists, matrix=family, prime=P)[-1], got[-1]
        if isinstance(whole, moddet.Polynomial):
            assert dict(modular) == {e: residue(c, P) for e, c in whole.items() if residue(c, P)}
        else:
            assert modular == residue(whole, P), (rng.seed_text, trial, lists)


def test_results_cancel_to_integers_and_to_zero():
    h = Fraction(1, 2)
    assert moddet.det([[h, h], [h, h]]) == 0
    assert type(moddet.det([[h, h], [-h, Fraction(3, 2)]])) is int
    assert moddet.det([[h, h], [-h, Fraction(3, 2)]]) == 1
    assert moddet.toeplitz_det([Fraction(2, 3)] * 3) == 0
    assert moddet.toeplitz_det([Fraction(4, 2), 3]) == -5 and type(moddet.toeplitz_det([Fraction(4, 2), 3])) is int
    p = moddet.det(sympy.Matrix([[x / 2, sympy.Rational(1, 2)], [x, 1]]))
    assert p == 0 and p.to_sympy() == 0
    q = moddet.hankel_det([sympy.Rational(1, 2), "u", Fraction(1, 3)])
    assert q == {(0,): Fraction(1, 6), (2,): -1}
    assert q.to_sympy() == sympy.Rational(1, 6) - u**2
    assert str(q) == "-u^2 + 1/6" and q == -u**2 + sympy.Rational(1, 6)
    assert moddet.det([[Fraction(1, 3)]], prime=7) == 5


def test_huge_denominators_are_exact():
    d = 10**80 + 7
    a = Fraction(1, d)
    got = moddet.det([[a, 1], [1, a]])
    assert got == Fraction(1, d * d) - 1
    assert moddet.toeplitz_det([a, Fraction(1, d - 1)]) == a * a - Fraction(1, (d - 1) ** 2)


def test_a_prime_dividing_a_denominator_is_refused():
    for call in [
        lambda: moddet.det([[Fraction(1, 7), 1], [1, 1]], prime=7),
        lambda: moddet.toeplitz_det([sympy.Rational(1, 14), 1], prime=7),
        lambda: moddet.minors([1, Fraction(2, 49), 3], matrix="hankel", prime=7),
        lambda: moddet.det(sympy.Matrix([[x / 7]]), prime=7),
    ]:
        with pytest.raises(ValueError, match="the prime 7 divides a denominator of the entries"):
            call()


def test_a_polynomial_with_fractions_is_a_polynomial_of_fractions():
    p = moddet.det([["x/2", 1], [0, Fraction(2, 3)]])
    assert p == {(1,): Fraction(1, 3)}
    assert repr(p) == "Polynomial({(1,): Fraction(1, 3)}, symbols=('x',))"
    assert p(3) == 1 and p(x=Fraction(3, 2)) == Fraction(1, 2)
    assert p._repr_latex_() == r"$\frac{1}{3} x$"
