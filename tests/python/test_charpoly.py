"""charpoly against SymPy's charpoly and gp's charpoly (fixed seed, orders 1 to
30, zero and nilpotent matrices, big entries), with polynomial entries, modulo
a prime, and its argument checks."""

import shutil
import subprocess

import pytest

import moddet

from conftest import P63

sympy = pytest.importorskip("sympy")
X = sympy.Symbol("x")
needs_gp = pytest.mark.skipif(shutil.which("gp") is None, reason="needs PARI/GP's gp")


def coefficients(p, n):
    """The coefficients c_0..c_n of a Polynomial in one variable, by degree."""
    assert all(len(e) == 1 for e in p), p
    return [p.get((k,), 0) for k in range(n + 1)]


def sympy_coefficients(rows):
    n = len(rows)
    return [int(c) for c in reversed(sympy.Matrix(rows).charpoly(X).all_coeffs())] if n else [1]


def nilpotent(rng, n, big):
    """P N P^-1 for N strictly upper triangular and P unimodular: nilpotent, with
    every entry filled in."""
    bound = 2**100 if big else 5
    N = sympy.Matrix(n, n, lambda i, j: rng.randint(-bound, bound) if j > i else 0)
    P = sympy.eye(n)
    for _ in range(2 * n):
        i, j = rng.sample(range(n), 2) if n > 1 else (0, 0)
        if i != j:
            P[i, :] += rng.randint(-2, 2) * P[j, :]
    return (P * N * P.inv()).applyfunc(int).tolist()


def cases(rng):
    """(name, rows): random small and 200-bit entries, zero and nilpotent matrices."""
    for n in list(range(1, 13)) + [16, 20, 25, 30]:
        yield f"small {n}", [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        if n <= 16:
            yield f"big {n}", [[rng.randint(-(2**200), 2**200) for _ in range(n)] for _ in range(n)]
        yield f"zero {n}", [[0] * n for _ in range(n)]
        if n <= 12:
            yield f"nilpotent {n}", nilpotent(rng, n, big=n % 2 == 0)
    yield "scalar", [[7 if i == j else 0 for j in range(5)] for i in range(5)]
    yield "rank one", [[(i + 1) * (j + 2) for j in range(6)] for i in range(6)]


def test_matches_sympy(rng):
    for name, rows in cases(rng):
        n = len(rows)
        got = moddet.charpoly(rows, threads=1 + n % 3)
        assert coefficients(got, n) == sympy_coefficients(rows), f"{name}, {rng.seed_text}"
        assert got.degree() == n and got[(n,)] == 1


def gp_coefficients(matrices):
    """gp's charpoly of each matrix: its coefficients c_0..c_n, one line each."""
    script = "\n".join(
        "print(Vecrev(charpoly(Mat([" + "; ".join(", ".join(str(x) for x in row) for row in rows) + "]))))"
        for rows in matrices
    )
    out = subprocess.run(["gp", "-q", "-f", "-s", "200000000"], input=script, capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.split("\n")
    return [[int(c) for c in line.strip("[]").split(",")] for line in lines if line]


@needs_gp
def test_matches_gp(rng):
    named = list(cases(rng))
    want = gp_coefficients([rows for _, rows in named])
    assert len(want) == len(named)
    for (name, rows), w in zip(named, want):
        assert coefficients(moddet.charpoly(rows), len(rows)) == w, f"{name}, {rng.seed_text}"


def test_every_form_of_the_matrix_the_same():
    rows = [[2, -1, 0], [3, 5, 7], [-4, 0, 1]]
    want = moddet.charpoly(rows)
    np = pytest.importorskip("numpy")
    for form in (tuple(tuple(r) for r in rows), sympy.Matrix(rows), np.array(rows), np.array(rows, dtype=object),
                 [[str(x) for x in r] for r in rows]):
        assert moddet.charpoly(form) == want, type(form)
    assert want.to_sympy() == sympy.Matrix(rows).charpoly(X).as_expr()


def test_polynomial_entries_against_sympy(rng):
    y = sympy.Symbol("y")
    for n in range(1, 6):
        M = sympy.Matrix(n, n, lambda i, j: rng.randint(-5, 5) * y ** rng.randint(0, 2) + rng.randint(-3, 3))
        got = moddet.charpoly(M)
        assert got.names == ("y", "x")
        assert sympy.expand(got.to_sympy() - (X * sympy.eye(n) - M).det()) == 0, f"order {n}"
    # Entries in x: the polynomial's variable is t, or the one named.
    t, s = sympy.symbols("t s")
    M = sympy.Matrix([[X, 2], [3, 4]])
    assert sympy.expand(moddet.charpoly(M).to_sympy() - (t * sympy.eye(2) - M).det()) == 0
    assert sympy.expand(moddet.charpoly(M, s).to_sympy() - (s * sympy.eye(2) - M).det()) == 0


def test_modulo_a_prime(rng):
    # The program's points and its check point need p > n + 2.
    for p in (5, 13, 65537, P63):
        for n in (n for n in (1, 2, 4, 9) if n + 2 < p):
            rows = [[rng.randint(0, p - 1) for _ in range(n)] for _ in range(n)]
            want = [c % p for c in sympy_coefficients(rows)]
            got = moddet.charpoly(rows, prime=p)
            assert got.prime == p
            assert coefficients(got, n) == want, f"p = {p}, order {n}, {rng.seed_text}"


def test_early_and_threads_give_the_proven_result(rng):
    rows = [[rng.randint(-(2**64), 2**64) for _ in range(14)] for _ in range(14)]
    want = moddet.charpoly(rows, threads=1)
    for threads in (2, 5):
        assert moddet.charpoly(rows, threads=threads) == want
    assert moddet.charpoly(rows, early=True) == want


def test_names_the_symbol():
    p = moddet.charpoly([[1, 2], [3, 4]], "lam")
    assert p.names == ("lam",) and str(p) == "lam^2 - 5*lam - 2"
    lam = sympy.Symbol("lambda")
    assert moddet.charpoly([[1, 2], [3, 4]], lam).to_sympy() == lam**2 - 5 * lam - 2
    empty = moddet.charpoly([])
    assert empty == 1 and empty.names == ("x",)
    assert moddet.charpoly([], prime=7).prime == 7


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (([[1, 2], [3]],), {}, ValueError, "must be square: row 1 has 1 entries, not 2"),
        (([[1, 2], [3, 4]], 5), {}, TypeError, "symbol must be a str or a SymPy symbol, not int"),
        (([[1, 2], [3, 4]], "2x"), {}, ValueError, "is not an ASCII identifier"),
        (([["x", 1], [0, 1]], "x"), {}, ValueError, "the symbol x is a variable of the entries"),
        (([["x", "y"], [0, 1]],), {}, ValueError, "at most one symbol"),
        (([[1.5, 1], [0, 1]],), {}, TypeError, "must be an int, a str or a SymPy expression, not float"),
        (([[True, 1], [0, 1]],), {}, TypeError, "not bool"),
        (([[1, 2], [3, 4]],), {"prime": 8}, ValueError, "the modulus 8 is not a prime below 2^63"),
        (([[1, 2], [3, 4]],), {"prime": 7, "early": True}, ValueError, "early=True applies over the integers"),
        (([],), {"prime": 9}, ValueError, "the modulus 9 is not a prime below 2^63"),
        (([[1]],), {"threads": 0}, ValueError, "threads must lie in 1.."),
        (([[1, 2], [3, 4]],), {"prime": 3}, ValueError, "the prime 3 is too small"),
        ((5,), {}, TypeError, "matrix must be a sequence, not int"),
    ],
)
def test_refuses_bad_input(args, kwargs, error, message):
    with pytest.raises(error, match=message.replace("^", r"\^").replace(".", r"\.").replace("(", r"\(")):
        moddet.charpoly(*args, **kwargs)
