"""det against the program's --json, SymPy's det and exact integer elimination;
every kind of input the same; bad input's exceptions."""

import json
import os
import subprocess

import pytest

import moddet

from conftest import P63, det_exact

TOOL = os.environ.get("MODDET_TOOL", "")
needs_tool = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="needs the program (MODDET_TOOL)")
sympy = pytest.importorskip("sympy")


def random_poly(rng, names, degree, big):
    """A SymPy polynomial of total degree <= degree in the names, or an int."""
    gens = [sympy.Symbol(n) for n in names]
    expr = 0
    for _ in range(rng.randint(0, 3)):
        c = rng.randint(-(2**130), 2**130) if big else rng.randint(-9, 9)
        term, left = sympy.Integer(c), degree
        for g in gens:
            e = rng.randint(0, left)
            left -= e
            term *= g**e
        expr += term
    return expr if gens else int(expr)


def random_matrix(rng, n, names, degree, big=False):
    rows = [[random_poly(rng, names, degree, big) for _ in range(n)] for _ in range(n)]
    if n >= 2 and rng.random() < 0.2:
        rows[-1] = list(rows[0])  # singular
    return rows


def tool_det(rows):
    """The program's --json result in det's form: an int or {exponents: coefficient}."""
    text = "[" + "; ".join(", ".join(str(x) for x in row) for row in rows) + "]"
    out = subprocess.run([TOOL, "--matrix", "dense", "--json", "--", text], capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stderr
    doc = json.loads(out.stdout)
    names = tuple(s["name"] for s in doc["symbols"])
    terms = {tuple(t[n] for n in names): int(t["coefficient"]) for t in doc["terms"]}
    return (terms.get((), 0) if not names else terms), names


@needs_tool
def test_matches_the_program_json(rng):
    for k in range(24):
        names = [[], ["x"], ["lam", "E_1"]][k % 3]
        rows = random_matrix(rng, 1 + k % 7, names, rng.randint(0, 3), big=k % 4 == 0)
        want, want_names = tool_det(rows)
        got = moddet.det(sympy.Matrix(rows) if names else rows, threads=1 + k % 3)
        if isinstance(got, int):
            assert got == want, (rng.seed_text, rows)
        else:
            assert dict(got) == want and tuple(str(s) for s in got.symbols) == want_names, (rng.seed_text, rows)


def test_matches_sympy_det(rng):
    for k in range(30):
        names = [["x"], ["x", "y"], ["t", "s"]][k % 3]
        n = 1 + k % 5
        M = sympy.Matrix(random_matrix(rng, n, names, rng.randint(0, 3)))
        got = moddet.det(M)
        want = sympy.expand(M.det(method="berkowitz"))
        expr = got.to_sympy() if isinstance(got, moddet.Polynomial) else sympy.Integer(got)
        assert sympy.expand(expr - want) == 0, (rng.seed_text, M)
        if isinstance(got, moddet.Polynomial):
            # The input's own symbols, in byte order of their names.
            assert all(isinstance(s, sympy.Symbol) for s in got.symbols)
            assert [s.name for s in got.symbols] == sorted(s.name for s in got.symbols)


def test_integers_match_exact_elimination_and_residues(rng):
    for n in [1, 2, 5, 17, 40]:
        rows = [[rng.randint(-(2**64), 2**64) for _ in range(n)] for _ in range(n)]
        want = det_exact(rows)
        assert moddet.det(rows) == want
        assert moddet.det(rows, early=True) == want
        for p in [2, 65537, P63]:
            assert moddet.det(rows, prime=p) == want % p


def test_every_kind_of_input_gives_the_same():
    np = pytest.importorskip("numpy")
    x, y = sympy.symbols("x y")
    want = moddet.det([[x**2 + 1, 2 * y], [x - 3, 7]])
    assert dict(want) == {(2, 0): 7, (0, 0): 7, (1, 1): -2, (0, 1): 6}
    assert want.symbols == (x, y)
    for m in [
        sympy.Matrix([[x**2 + 1, 2 * y], [x - 3, 7]]),
        sympy.ImmutableMatrix([[x**2 + 1, 2 * y], [x - 3, 7]]),
        np.array([[x**2 + 1, 2 * y], [x - 3, 7]], dtype=object),
        [("x^2 + 1", "2*y"), ("x - 3", 7)],
        (["x**2+1", 2 * y], [x - 3, np.int64(7)]),
    ]:
        assert moddet.det(m) == want, m
    assert moddet.det(np.array([[2, 1], [1, 3]], dtype=np.int64)) == 5
    assert moddet.det([[sympy.Integer(10**30), 1], [0, 1]]) == 10**30
    assert isinstance(moddet.det([[x - x + 4]]), int)
    assert sympy.expand(want.to_sympy() - (7 * x**2 + 7 - 2 * x * y + 6 * y)) == 0


def test_many_variables_match_sympy_and_the_program(rng):
    """Three to five variables: keys are exponent tuples of one exponent per
    symbol, in byte order of the names; the value is SymPy's det and the
    program's --json."""
    for k in range(18):
        names = [["x", "y", "z"], ["t1", "t2", "t3", "t4"], ["a", "b", "c", "d", "e"]][k % 3]
        n = 1 + k % 5
        M = sympy.Matrix(random_matrix(rng, n, names, rng.randint(1, 2)))
        got = moddet.det(M, threads=1 + k % 3)
        want = sympy.expand(M.det(method="berkowitz"))
        expr = got.to_sympy() if isinstance(got, moddet.Polynomial) else sympy.Integer(got)
        assert sympy.expand(expr - want) == 0, (rng.seed_text, M)
        if isinstance(got, moddet.Polynomial):
            assert all(len(e) == len(got.symbols) for e in got), (rng.seed_text, M)
            if os.access(TOOL, os.X_OK):
                tool, tool_names = tool_det(M.tolist())
                assert dict(got) == tool and tuple(str(s) for s in got.symbols) == tool_names


@pytest.mark.parametrize("matrix, error, message", [
    (5, TypeError, "matrix must be a sequence, not int"),
    ([[1.5]], TypeError, "matrix[0][0] must be an int, a str or a SymPy expression, not float"),
    ([[True]], TypeError, "matrix[0][0] must be an int, a str or a SymPy expression, not bool"),
    ([[1, None], [0, 1]], TypeError, "matrix[0][1] must be an int, a str or a SymPy expression, not NoneType"),
    ([[1, 2]], ValueError, "the matrix has 1 row of 2 entries: it must be square"),
    ([[1, 2], [3]], ValueError, "row 2 has 1 entry, row 1 has 2"),
    ([[]], ValueError, "the matrix"),
    ([[" + ".join("v%d" % k for k in range(257))]], ValueError,
     "row 1, column 1: more than 256 variables ('v256' is one too many)"),
    ([["x^-1"]], ValueError, "row 1, column 1: a negative exponent -1"),
    ([["1,2"]], ValueError, "matrix[0][0] = '1,2' is not one entry"),
    ([["(x"]], ValueError, "row 1, column 1: unbalanced parentheses: '(' without ')'"),
])
def test_bad_input_raises(matrix, error, message):
    with pytest.raises(error) as e:
        moddet.det(matrix)
    assert message in str(e.value)


def test_bad_sympy_entries_raise():
    x = sympy.Symbol("x")
    for entry, message in [
        (x / 2.5, "is not a polynomial with rational coefficients"),
        (sympy.sqrt(2) * x, "is not a polynomial with rational coefficients"),
        (sympy.pi, "is not a polynomial with rational coefficients"),
        (x + sympy.I, "is not a polynomial with rational coefficients"),
        (sympy.sin(x), "is not a polynomial"),
        (sympy.Symbol("\u03b1"), "is not an ASCII identifier"),
    ]:
        with pytest.raises(ValueError) as e:
            moddet.det(sympy.Matrix([[entry]]))
        assert message in str(e.value), entry
    with pytest.raises(ValueError, match="two dimensions"):
        np = pytest.importorskip("numpy")
        moddet.det(np.zeros((2, 2, 2), dtype=np.int64))
    for bad in [dict(prime=4), dict(prime=2**64), dict(threads=0), dict(prime=7, early=True)]:
        with pytest.raises(ValueError):
            moddet.det([[1]], **bad)
