"""toeplitz_det(column, row), hankel_det and minors against SymPy and the program's --json."""

import json
import os
import re
import subprocess

import pytest

import moddet

P63 = 2**63 - 25
TOOL = os.environ.get("MODDET_TOOL", "")
needs_tool = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="needs the program (MODDET_TOOL)")


def random_entry(rng, bits):
    return rng.choice([0, 1, -1, rng.getrandbits(bits) - (1 << (bits - 1))])


def with_symbols(rng, values, symbols, places):
    """values with each symbol at one of the places (indices), distinct."""
    values = list(values)
    for s, k in zip(symbols, rng.sample(places, len(symbols))):
        values[k] = s
    return values


# Each family: the module's call, its lists' text for --matrix, and entry (i, j)
# of its matrix from the lists.
def symmetric_case(rng, m, symbols, bits):
    t = with_symbols(rng, [random_entry(rng, bits) for _ in range(m)], symbols, list(range(m)))
    return "symmetric-toeplitz", [t], lambda i, j: t[abs(i - j)], m


def toeplitz_case(rng, m, symbols, bits):
    c = [random_entry(rng, bits) for _ in range(m)]
    r = [c[0]] + [random_entry(rng, bits) for _ in range(m - 1)]
    # A symbol in the column (c1 is r1: on the diagonal, in both) or the row.
    places = [("c", k) for k in range(m)] + [("r", k) for k in range(1, m)]
    for s, (side, k) in zip(symbols, rng.sample(places, min(len(symbols), len(places)))):
        (c if side == "c" else r)[k] = s
        if side == "c" and k == 0:
            r[0] = s
    return "toeplitz", [c, r], lambda i, j: c[i - j] if i >= j else r[j - i], m


def hankel_case(rng, m, symbols, bits):
    h = with_symbols(rng, [random_entry(rng, bits) for _ in range(2 * m - 1)], symbols, list(range(2 * m - 1)))
    return "hankel", [h], lambda i, j: h[i + j], m


CASES = [symmetric_case, toeplitz_case, hankel_case]


def det_call(matrix, lists, **kw):
    if matrix == "hankel":
        return moddet.hankel_det(*lists, **kw)
    return moddet.toeplitz_det(*lists, **kw)


def as_expr(result, sympy):
    return sympy.Integer(result) if isinstance(result, int) else result.to_sympy()


@pytest.mark.parametrize("make", CASES)
def test_determinant_and_minors_match_sympy(rng, make):
    sympy = pytest.importorskip("sympy")
    u, w = sympy.symbols("u w")
    for m in [1, 2, 3, 5, 7]:
        for symbols in [(), (u,), (u, w)]:
            if m == 1 and len(symbols) == 2:
                continue
            matrix, lists, entry, order = make(rng, m, symbols, rng.choice([3, 70]))
            full = sympy.Matrix(order, order, entry)
            want = [sympy.expand(full[:k, :k].det()) for k in range(1, order + 1)]
            got = det_call(matrix, lists, threads=2)
            assert sympy.expand(as_expr(got, sympy) - want[-1]) == 0, (rng.seed_text, matrix, lists)
            every = moddet.minors(*lists, matrix=matrix, early=rng.random() < 0.5)
            assert len(every) == order
            for k, (a, b) in enumerate(zip(every, want)):
                assert sympy.expand(as_expr(a, sympy) - b) == 0, (rng.seed_text, matrix, lists, k + 1)
            if symbols:
                assert all(isinstance(x, moddet.Polynomial) and x.symbols == symbols for x in every)
            else:
                assert all(isinstance(x, int) for x in every)


def test_vanishing_leading_minors_modulo_primes_and_over_the_integers():
    sympy = pytest.importorskip("sympy")
    fib = [1, 1]
    while len(fib) < 15:
        fib.append(fib[-1] + fib[-2])
    # A linear recurrence (every minor from order 3 on is 0), all-equal entries,
    # a zero block in front.
    for lists, matrix, entry in [
        ([fib], "hankel", lambda i, j: fib[i + j]),
        ([[5] * 6, [5] * 6], "toeplitz", lambda i, j: 5),
        ([[0, 0, 3, 1, 4, 1, 5]], "symmetric-toeplitz", lambda i, j: [0, 0, 3, 1, 4, 1, 5][abs(i - j)]),
    ]:
        order = (len(lists[0]) + 1) // 2 if matrix == "hankel" else len(lists[0])
        full = sympy.Matrix(order, order, entry)
        want = [int(full[:k, :k].det()) for k in range(1, order + 1)]
        assert moddet.minors(*lists, matrix=matrix) == want, matrix
        for p in [2, 3, 1000003, P63]:
            assert moddet.minors(*lists, matrix=matrix, prime=p) == [x % p for x in want], (matrix, p)


def test_hankel_minors_of_any_count():
    # Catalan numbers: every Hankel minor is 1; 2k and 2k - 1 values give order k.
    catalan = [1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862]
    for count in range(1, len(catalan) + 1):
        assert moddet.minors(catalan[:count], matrix="hankel") == [1] * ((count + 1) // 2)


def tool_json(matrix, lists, *options):
    text = "; ".join(",".join(str(x) for x in values) for values in lists)
    out = subprocess.run([TOOL, "--matrix", matrix, "--json", *options, "--", text], capture_output=True,
                         text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def terms_of(doc_terms, names):
    return {tuple(t[n] for n in names): int(t["coefficient"]) for t in doc_terms}


@needs_tool
@pytest.mark.parametrize("make", CASES)
def test_matches_the_programs_json(rng, make):
    for m, symbols, bits in [(1, (), 8), (4, ("u",), 200), (9, ("u", "w"), 64), (12, (), 40)]:
        matrix, lists, _, _ = make(rng, m, symbols, bits)
        p = rng.choice([P63, 1009])
        for options, kw in [((), {}), (("-p", str(p)), {"prime": p}), (("--early",), {"early": True})]:
            doc = tool_json(matrix, lists, *options)
            names = tuple(s["name"] for s in doc["symbols"])
            want = terms_of(doc["terms"], names)
            got = det_call(matrix, lists, **kw)
            assert (got == want.get((), 0)) if not names else (got == want), (rng.seed_text, matrix, lists)

            doc = tool_json(matrix, lists, "--minors", *options)
            if names:
                want_minors = [terms_of(t, names) for t in doc["minors"]]
            else:
                want_minors = [int(x) for x in doc["minors"]]
            assert moddet.minors(*lists, matrix=matrix, **kw) == want_minors, (rng.seed_text, matrix, lists)


@needs_tool
@pytest.mark.parametrize("matrix, lists", [
    ("toeplitz", [[1, 2], [3, 2]]),
    ("toeplitz", [[1, 2, 3], [1, 2]]),
    ("toeplitz", [["u", 2], ["u", "u^"]]),
    ("hankel", [["u", 1, "(u"]]),
    ("hankel", [["u", 1, "x)"]]),
    ("hankel", [[]]),
])
def test_bad_input_carries_the_program_message(matrix, lists):
    text = "; ".join(",".join(str(x) for x in values) for values in lists)
    out = subprocess.run([TOOL, "--matrix", matrix, "--", text], capture_output=True, text=True, timeout=60)
    assert out.returncode == 2
    with pytest.raises(ValueError) as raised:
        det_call(matrix, lists)
    assert f"moddet: {raised.value} (see moddet --help)" == out.stderr.strip()


def test_refusals_of_the_calls():
    with pytest.raises(ValueError, match="the toeplitz matrix takes 2 lists \\(column and row\\), not 1"):
        moddet.minors([1, 2], matrix="toeplitz")
    with pytest.raises(ValueError, match="the hankel matrix takes 1 list \\(sequence\\), not 2"):
        moddet.minors([1], [2], matrix="hankel")
    with pytest.raises(ValueError, match="matrix must be one of symmetric-toeplitz, toeplitz, hankel, not 'dense'"):
        moddet.minors([1], matrix="dense")
    with pytest.raises(TypeError, match="matrix must be a str, not int"):
        moddet.minors([1], matrix=3)
    with pytest.raises(TypeError, match="row\\[1\\] must be an int, not float"):
        moddet.toeplitz_det([1, 2], [1, 2.5])
    with pytest.raises(TypeError, match="sequence must be a sequence, not set"):
        moddet.hankel_det({1, 2, 3})
    with pytest.raises(ValueError, match="column\\[0\\] = '1;2' is not one entry"):
        moddet.toeplitz_det(["1;2"], ["1"])


def random_poly(rng, gens, sympy, big):
    """A sparse polynomial in gens: up to three terms of degree up to 2, some
    coefficients of 100 digits; sometimes an int alone."""
    if rng.random() < 0.2:
        return rng.randrange(-9, 10)
    total = 0
    for _ in range(rng.randrange(1, 4)):
        c = rng.randrange(10**99, 10**100) if big and rng.random() < 0.5 else rng.randrange(1, 10)
        term = c * rng.choice([-1, 1])
        for _ in range(rng.randrange(3)):
            term *= rng.choice(gens)
        total += term
    return total


@pytest.mark.parametrize("make", CASES)
def test_polynomial_generators_in_many_symbols_match_sympy(rng, make):
    """Entries that are SymPy polynomials in three to five symbols: every
    leading minor and the determinant against SymPy's det, the keys tuples in
    the order of the result's symbols (byte order of their names), SymPy's
    own symbols back from to_sympy()."""
    sympy = pytest.importorskip("sympy")
    pool = sympy.symbols("x y z t1 t2 lam")
    for m in [1, 2, 3, 4]:
        gens = rng.sample(pool, 3 + m % 3)
        matrix, lists, entry, order = make(rng, m, (), 8)
        lists = [[random_poly(rng, gens, sympy, m % 2 == 0) for _ in values] for values in lists]
        if matrix == "toeplitz":
            lists[1][0] = lists[0][0]
        entry = {"symmetric-toeplitz": lambda i, j: lists[0][abs(i - j)],
                 "toeplitz": lambda i, j: lists[0][i - j] if i >= j else lists[1][j - i],
                 "hankel": lambda i, j: lists[0][i + j]}[matrix]
        full = sympy.Matrix(order, order, entry)
        want = [sympy.expand(full[:k, :k].det(method="berkowitz")) for k in range(1, order + 1)]
        got = det_call(matrix, lists, threads=2)
        assert sympy.expand(as_expr(got, sympy) - want[-1]) == 0, (rng.seed_text, matrix, lists)
        every = moddet.minors(*lists, matrix=matrix)
        for k, (a, b) in enumerate(zip(every, want)):
            assert sympy.expand(as_expr(a, sympy) - b) == 0, (rng.seed_text, matrix, lists, k + 1)
            if isinstance(a, moddet.Polynomial):
                names = [s.name for s in a.symbols]
                assert names == sorted(names) and all(isinstance(s, sympy.Symbol) for s in a.symbols)
                assert all(isinstance(e, tuple) and len(e) == len(names) for e in a)


def test_text_entries_and_the_symmetric_toeplitz_of_symbols():
    """Strings are read as the program reads one entry; t1..t5 alone give the
    all-symbol matrix, whose determinant SymPy expands too."""
    sympy = pytest.importorskip("sympy")
    t = sympy.symbols("t1:6")
    got = moddet.toeplitz_det(list(t))
    want = sympy.Matrix(5, 5, lambda i, j: t[abs(i - j)]).det(method="berkowitz")
    assert sympy.expand(got.to_sympy() - want) == 0
    assert got.symbols == t
    assert moddet.toeplitz_det([f"t{k}" for k in range(1, 6)]) == got
    # A text entry with blanks, a repeated symbol, an alternating generator (zero).
    x, y = sympy.symbols("x y")
    assert moddet.toeplitz_det(["x + 2*y", 1]).to_sympy() == sympy.expand((x + 2 * y) ** 2 - 1)
    u = sympy.Symbol("u")
    want = sympy.expand(sympy.Matrix(4, 4, lambda i, j: [u, 1, u, 2][abs(i - j)]).det())
    assert want != 0 and moddet.toeplitz_det(["u", 1, "u", 2]).to_sympy() == want
    assert moddet.toeplitz_det([x, y, x, y]) == 0
    assert moddet.hankel_det([x, x * y, x * y**2]) == 0


def test_interpolation_schemes_agree():
    sympy = pytest.importorskip("sympy")
    a, b, c = sympy.symbols("a b c")
    t = [a + 1, b, c * a, 3, b - c]
    dense = moddet.toeplitz_det(t, interpolation="dense")
    assert moddet.toeplitz_det(t, interpolation="sparse") == dense == moddet.toeplitz_det(t)
    assert moddet.minors(t, interpolation="sparse") == moddet.minors(t, interpolation="dense")
    h = [a, b, c, a * b, 1]
    assert moddet.hankel_det(h, interpolation="sparse") == moddet.hankel_det(h, interpolation="dense")
    M = [[a, b, 1], [c, a, b], [1, c, a * b]]
    assert moddet.det(M, interpolation="sparse") == moddet.det(M, interpolation="dense")
    assert moddet.det(M, interpolation="sparse", prime=1000003) == moddet.det(M, prime=1000003)


@pytest.mark.parametrize("bad, message", [
    (lambda x: [1, x / 2], "generator[1] = x/2 is not a polynomial with integer coefficients"),
    (lambda x: [1, 1 / x], "generator[1] = 1/x is not a polynomial"),
])
def test_sympy_entries_that_are_no_polynomials_are_refused(bad, message):
    sympy = pytest.importorskip("sympy")
    with pytest.raises(ValueError, match=re.escape(message)):
        moddet.toeplitz_det(bad(sympy.Symbol("x")))
