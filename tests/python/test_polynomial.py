"""Polynomial results: str against the program's --format expr, values at
points against the determinant of the evaluated integer matrix, degrees and
equality against SymPy."""

import os
import subprocess
from fractions import Fraction

import pytest

import moddet
from conftest import P63, det_exact

TOOL = os.environ.get("MODDET_TOOL", "")
needs_tool = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="needs the program (MODDET_TOOL)")
sympy = pytest.importorskip("sympy")


def random_entry(rng, names):
    """A polynomial entry as text, in the names, with small or huge coefficients."""
    terms = []
    for _ in range(rng.randint(0, 3)):
        c = rng.choice([1, -1, rng.randint(-9, 9), rng.randint(-(10**40), 10**40)])
        factors = [str(c)] + [f"{n}^{rng.randint(0, 3)}" for n in names if rng.random() < 0.6]
        terms.append("*".join(factors))
    return " + ".join(terms).replace("+ -", "- ") or "0"


def random_matrix(rng, n, names):
    return [[random_entry(rng, names) for _ in range(n)] for _ in range(n)]


def tool_expr(args, text):
    out = subprocess.run([TOOL, *args, "--format", "expr", "-q", "--", text], capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


def as_sympy(entry):
    return sympy.sympify(entry.replace("^", "**"))


def evaluated(rows, point):
    """The integer matrix of the entries at the point (a dict name -> int)."""
    return [[int(as_sympy(e).subs(point)) for e in row] for row in rows]


def polynomial_determinants(rng, count):
    """(rows, det(rows)) for random matrices whose determinant has variables."""
    for k in range(count):
        rows = random_matrix(rng, 1 + k % 4, NAME_SETS[k % 4])
        got = moddet.det(rows)
        if isinstance(got, moddet.Polynomial):
            yield rows, got


NAME_SETS = [["x"], ["x", "y"], ["lam", "E_1"], ["b", "a"]]


@needs_tool
def test_str_is_the_programs_expression(rng):
    for k in range(32):
        names = NAME_SETS[k % 4]
        rows = random_matrix(rng, 1 + k % 4, names)
        text = "[" + "; ".join(", ".join(row) for row in rows) + "]"
        prime = [None, 101, P63][k % 3]
        got = moddet.det(rows, prime=prime)
        args = ["--matrix", "dense"] + (["-p", str(prime)] if prime else [])
        assert str(got) == tool_expr(args, text), (rng.seed_text, rows, prime)
    # The structured families, one and two symbols, and their minors.
    for t, args in [([3, "u", 1, "w", 2], []), (["u", 1, 2], ["-p", "7"]), ([1, 2, "w", 5, "u"], ["--matrix", "hankel"])]:
        call = moddet.hankel_det if "hankel" in args else moddet.toeplitz_det
        prime = int(args[1]) if args[:1] == ["-p"] else None
        assert str(call(t, prime=prime)) == tool_expr(args, ",".join(map(str, t)))


def test_values_at_points_are_determinants_of_the_evaluated_matrix(rng):
    for rows, got in polynomial_determinants(rng, 24):
        point = {n: rng.randint(-50, 50) for n in got.names}
        want = det_exact(evaluated(rows, point))
        assert got.eval(point) == want, (rng.seed_text, rows, point)
        assert got(**point) == want
        assert got(*(point[n] for n in got.names)) == want
        assert got.eval({sympy.Symbol(n): v for n, v in point.items()}) == want
        residues = moddet.det(rows, prime=P63)
        assert residues(**point) == want % P63, (rng.seed_text, rows)
    # Other values: exact fractions, SymPy symbols.
    p = moddet.det([["x", 1], ["y", "x"]])  # x^2 - y
    assert p(Fraction(1, 2), Fraction(1, 3)) == Fraction(-1, 12)
    s = sympy.Symbol("s")
    assert sympy.expand(p(x=s + 1, y=s) - (s * s + s + 1)) == 0


@pytest.mark.parametrize("call, kind, message", [
    (lambda p: p(1), TypeError, "a point has 2 coordinates (x, y), not 1"),
    (lambda p: p(1, y=2), TypeError, "by position or by name, not both"),
    (lambda p: p(x=1), TypeError, "no value for y"),
    (lambda p: p(x=1, y=2, z=3), ValueError, "'z' is not one of the symbols (x, y)"),
    (lambda p: p.degree("z"), ValueError, "'z' is not one of the symbols (x, y)"),
])
def test_bad_points_raise(call, kind, message):
    with pytest.raises(kind) as e:
        call(moddet.det([["x", 1], ["y", "x"]]))
    assert message in str(e.value)


def test_degrees_and_terms_match_sympy(rng):
    for rows, got in polynomial_determinants(rng, 20):
        gens = [sympy.Symbol(n) for n in got.names]
        want = sympy.Poly(sympy.Matrix([[as_sympy(e) for e in r] for r in rows]).det(), *gens)
        assert got.degree() == (want.total_degree() if not want.is_zero else -1), (rng.seed_text, rows)
        for g in gens:
            assert got.degree(g) == (want.degree(g) if not want.is_zero else -1)
            assert got.degree(g.name) == got.degree(g)
        terms = got.terms()
        assert dict(terms) == dict(got) and len(terms) == len(got)
        keys = [(sum(e), e[0]) for e, _ in terms]
        assert keys == sorted(keys, reverse=True)


def test_equality_with_ints_polynomials_and_sympy():
    x, y = sympy.symbols("x y")
    p = moddet.det([["x", 1], ["y", "x"]])  # x^2 - y
    q = moddet.det([["y", 1], ["x", "y"]])  # y^2 - x: another polynomial, the same names
    zero = moddet.toeplitz_det([0, "u", 0])  # the zero polynomial in u
    constant = moddet.det([["x", "x"], [1, "1 + x"]])  # x^2: not constant
    five = moddet.det([["x + 5", "x"], [1, 1]])  # 5 with a variable x
    cases = [
        (p, x**2 - y, True), (p, x**2 + y, False), (p, q, False), (p, p, True),
        (p, moddet.det(sympy.Matrix([[x, 1], [y, x]])), True),
        (zero, 0, True), (zero, 1, False), (zero, {}, True), (five, 5, True), (five, 6, False),
        (five, sympy.Integer(5), True), (constant, 0, False),
        # Modulo a prime: residues, and ints compared modulo it.
        (moddet.det([["x + 12", "x"], [1, 1]], prime=7), 5, True),
        (moddet.det([["x + 12", "x"], [1, 1]], prime=7), -2, True),
        (moddet.det([["x + 12", "x"], [1, 1]], prime=7), 12, True),
        (moddet.det([["x + 12", "x"], [1, 1]], prime=7), 6, False),
        (moddet.det([["x", 1], ["y", "x"]], prime=7), x**2 + 6 * y, True),
        (moddet.det([["x", 1], ["y", "x"]], prime=7), x**2 - y, True),
        (moddet.det([["x", 1], ["y", "x"]], prime=7), p, False),  # a prime or none
    ]
    for a, b, equal in cases:
        assert (a == b) is equal, (a, b)
        assert (a != b) is not equal, (a, b)
        if not isinstance(b, sympy.Basic):
            assert (b == a) is equal, (b, a)
    # SymPy on the left: its structural comparison with to_sympy(), and arithmetic.
    assert x**2 - y == p and not x**2 + y == p and x**2 - y != q
    assert sympy.expand((x + p) - (x**2 + x - y)) == 0
    assert sympy.Matrix([[p, 1], [0, 1]]).det() == x**2 - y
    # The same polynomial with its symbols in another order.
    a = moddet.Polynomial({(2, 0): 1, (0, 1): -1}, ["x", "y"])
    b = moddet.Polynomial({(1, 0): -1, (0, 2): 1}, ["y", "x"])
    assert a == b and a == p


@pytest.mark.parametrize("poly, text, latex", [
    (moddet.Polynomial({(2, 0): 1, (1, 1): 1, (0, 0): -2}, ["x", "y"]), "x^2 + x*y - 2", "$x^{2} + x y - 2$"),
    (moddet.Polynomial({(1,): -1}, ["u"]), "-u", "$- u$"),
    (moddet.Polynomial({}, ["u"]), "0", "$0$"),
    (moddet.Polynomial({(0, 0): -1, (0, 3): 12}, ["lam", "E_1"]), "12*E_1^3 - 1", r"$12 E_{1}^{3} - 1$"),
    (moddet.Polynomial({(3,): 1, (0,): 1}, ["lambda"]), "lambda^3 + 1", r"$\lambda^{3} + 1$"),
])
def test_str_and_latex_forms(poly, text, latex):
    assert str(poly) == text
    assert poly._repr_latex_().replace("$- ", "$-") == latex.replace("$- ", "$-")
    assert eval(repr(poly), {"Polynomial": moddet.Polynomial}) == poly
