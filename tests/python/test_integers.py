"""Integers beyond str()'s digit limit (4300 by default) in and out of every
function, as Python ints and SymPy Integers, against exact elimination."""

import sys

import pytest

import moddet
from conftest import det_exact, toeplitz

sympy = pytest.importorskip("sympy")

A = 10**5000 + 7
B = -(3**12000)
C = 2**30000 + 1


def hankel(h):
    m = (len(h) + 1) // 2
    return [[h[i + j] for j in range(m)] for i in range(m)]


def minors_of(rows):
    return [det_exact([r[:k] for r in rows[:k]]) for k in range(1, len(rows) + 1)]


@pytest.mark.parametrize("make", [int, sympy.Integer])
def test_every_function_takes_and_returns_huge_integers(make):
    assert 0 < sys.get_int_max_str_digits() < 5000  # str() would refuse A
    a, b, c = make(A), make(B), make(C)
    cases = [
        (lambda: moddet.det([[a, 1], [1, b]]), A * B - 1),
        (lambda: moddet.det([[a, c, 1], [b, 1, 0], [1, 2, 3]]), det_exact([[A, C, 1], [B, 1, 0], [1, 2, 3]])),
        (lambda: moddet.det(sympy.Matrix([[a, 1], [1, b]])), A * B - 1),
        (lambda: moddet.toeplitz_det([a, b, c]), det_exact(toeplitz([A, B, C]))),
        (lambda: moddet.toeplitz_det([a, b], [a, c]), A * A - B * C),
        (lambda: moddet.hankel_det([a, b, c]), A * C - B * B),
        (lambda: moddet.minors([a, b, c], matrix="hankel"), minors_of(hankel([A, B, C]))),
        (lambda: moddet.minors([a, b, c]), minors_of(toeplitz([A, B, C]))),
        (lambda: moddet.det([[a, 1], [1, b]], prime=65537), (A * B - 1) % 65537),
        (lambda: moddet.det([[a, 1], [1, b]], early=True), A * B - 1),
    ]
    for call, want in cases:
        assert call() == want


def test_polynomials_with_huge_coefficients():
    x = sympy.Symbol("x")
    p = moddet.det(sympy.Matrix([[A * x, 1], [B, x]]))  # A x^2 - B
    assert p == {(2,): A, (0,): -B}
    assert p(x=3) == 9 * A - B
    # str, repr and LaTeX print every digit.
    digits = moddet._moddet.decimal(A)
    assert str(p) == f"{digits}*x^2 + {moddet._moddet.decimal(-B)}"
    assert digits in repr(p) and digits in p._repr_latex_()
    # Entries: huge coefficients in SymPy polynomials and in ints beside strings.
    assert moddet.det([[sympy.Integer(A) * x + C, 1], [0, "x"]]) == {(2,): A, (1,): C}
    assert moddet.toeplitz_det([A, "u"]) == {(0,): A * A, (2,): -1}


def test_decimal_conversion_is_exact(rng):
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)  # for the reference only
    try:
        for bits in [1, 63, 64, 2000, 2001, 20000, 100000]:
            n = rng.getrandbits(bits) * rng.choice([1, -1])
            assert moddet._moddet.decimal(n) == str(n), (rng.seed_text, bits)
    finally:
        sys.set_int_max_str_digits(old)
