"""toeplitz_det against PARI/GP's matdet, the program's output and itself."""

import json
import os
import shutil
import subprocess
import threading

import pytest

import moddet

P63 = 2**63 - 25
TOOL = os.environ.get("MODDET_TOOL", "")
needs_tool = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="needs the program (MODDET_TOOL)")


def run_tool(t, *options):
    text = ",".join(str(x) for x in t)
    return subprocess.run([TOOL, *options, "--", text], capture_output=True, text=True, timeout=600)


def tool_result(t, *options):
    """The program's --json result in the module's form."""
    out = run_tool(t, "--json", *options)
    assert out.returncode == 0, out.stderr
    doc = json.loads(out.stdout)
    names = tuple(s["name"] for s in doc["symbols"])
    terms = {tuple(term[n] for n in names): int(term["coefficient"]) for term in doc["terms"]}
    return terms.get((), 0) if not names else terms


def gp_text(x):
    return x if isinstance(x, str) else str(x)


def poly_text(result, names):
    """The result as an expression that gp reads."""
    if isinstance(result, int):
        return str(result)
    terms = ["0"]
    for exps, c in result.items():
        terms.append("(" + str(c) + ")" + "".join(f"*{n}^{k}" for n, k in zip(names, exps)))
    return "+".join(terms)


def gp_agrees(cases):
    """For each (generator, result, names): whether gp's matdet equals the result."""
    lines = ["default(parisizemax, 2^30);"]
    for t, result, names in cases:
        vec = "[" + ",".join(gp_text(x) for x in t) + "]"
        lines.append(
            f"t={vec}; n=#t; print(matdet(matrix(n,n,i,j,t[abs(i-j)+1])) == ({poly_text(result, names)}));")
    out = subprocess.run(["gp", "-q", "-f"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True, timeout=600).stdout.split()
    return out


def random_entry(rng, bits):
    return rng.choice([0, 1, -1, rng.getrandbits(bits) - (1 << (bits - 1)), rng.getrandbits(bits)])


def random_generator(rng, order, symbols, bits):
    t = [random_entry(rng, bits) for _ in range(order)]
    for s, k in zip(symbols, rng.sample(range(order), len(symbols))):
        t[k] = s
    return t


@pytest.mark.skipif(shutil.which("gp") is None, reason="needs PARI/GP")
@pytest.mark.parametrize("symbols", [(), ("u",), ("w",), ("u", "w")])
def test_matches_gp_matdet(rng, symbols):
    cases = []
    for order in [1, 2, 3, 5, 8, 13]:
        if order < len(symbols):
            continue
        for bits in [4, 64, 300]:
            t = random_generator(rng, order, symbols, bits)
            early = rng.random() < 0.5
            r = moddet.toeplitz_det(t, early=early, threads=rng.choice([1, 3]))
            if not symbols:
                assert isinstance(r, int)
            else:
                assert isinstance(r, moddet.Polynomial) and r.symbols == symbols
                assert all(isinstance(c, int) and c != 0 for c in r.values())
            cases.append((t, r, symbols))
    verdicts = gp_agrees(cases)
    bad = [c[0] for c, v in zip(cases, verdicts) if v != "1"]
    assert len(verdicts) == len(cases) and not bad, (rng.seed_text, bad)


def test_sympy_symbols_round_trip(rng):
    sympy = pytest.importorskip("sympy")
    u = sympy.Symbol("u", integer=True)
    w = sympy.Symbol("w")
    for order in [2, 4, 7]:
        t = random_generator(rng, order, (u, w), 70)
        r = moddet.toeplitz_det(t)
        assert r.symbols == (u, w)  # the caller's own symbols, assumptions and all
        m = sympy.Matrix(order, order, lambda i, j: t[abs(i - j)])
        assert sympy.expand(r.to_sympy() - m.det()) == 0, (rng.seed_text, t)
        assert sympy.Poly(r.to_sympy(), u, w).as_dict() == dict(r)
    r = moddet.toeplitz_det([0, u, 0])
    assert r.symbols == (u,) and r.to_sympy() == 0 and r == {}


def test_integers_beyond_the_decimal_conversion_limit():
    # CPython refuses str() of ints above 4300 digits by default; the module
    # converts through hexadecimal both ways.
    a, b, c = 10**6000 + 7, -(3**9000), 2**20000 + 1
    t = [a, b, c]
    want = a**3 + 2 * b * b * c - 2 * a * b * b - a * c * c
    assert moddet.toeplitz_det(t, early=True) == want
    r = moddet.toeplitz_det([a, "u"])
    assert r == {(0,): a * a, (2,): -1}


def test_modes_and_threads_agree(rng):
    for symbols in [(), ("u",), ("u", "w")]:
        t = random_generator(rng, 9, symbols, 90)
        proven = moddet.toeplitz_det(t, threads=1)
        assert moddet.toeplitz_det(t, early=True, threads=4) == proven
        assert moddet.toeplitz_det(t, threads=5) == proven
        for p in [P63, 1000003]:
            residues = moddet.toeplitz_det(t, prime=p, threads=2)
            if symbols:
                assert residues == {e: c % p for e, c in proven.items() if c % p}
            else:
                assert residues == proven % p


def test_concurrent_calls_from_python_threads(rng):
    # The GIL is released during each call: runs overlap and must not share state.
    problems = [random_generator(rng, 12, symbols, 80) for symbols in [(), ("u",), ("u", "w")] * 3]
    want = [moddet.toeplitz_det(t, threads=1) for t in problems]
    got = [None] * len(problems)

    def run(k):
        got[k] = moddet.toeplitz_det(problems[k], threads=2)

    workers = [threading.Thread(target=run, args=(k,)) for k in range(len(problems))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert got == want, rng.seed_text


@needs_tool
def test_matches_the_program(rng):
    for symbols in [(), ("u",), ("w",), ("u", "w")]:
        for order, bits in [(1, 8), (4, 200), (11, 64), (16, 5)]:
            if order < len(symbols):
                continue
            t = random_generator(rng, order, symbols, bits)
            assert moddet.toeplitz_det(t) == tool_result(t), (rng.seed_text, t)
            assert moddet.toeplitz_det(t, early=True, threads=3) == tool_result(t, "--early"), t
            p = rng.choice([P63, 2**61 - 1, 1009])
            assert moddet.toeplitz_det(t, prime=p) == tool_result(t, "-p", str(p)), (rng.seed_text, t, p)


@needs_tool
@pytest.mark.parametrize("t, prime", [
    # The program's option parser words a bad -p its own way; the mode's
    # message for it is in test_errors.
    ([], None), ([1, "x$"], None), (["w", 2, "w^"], None), (["u", "-"], None), ([1, "u", 3], 3),
    (["w", 0, 0, 0, 0], 7)])
def test_bad_input_carries_the_program_message(t, prime):
    options = ["-p", str(prime)] if prime is not None else []
    out = run_tool(t, *options)
    assert out.returncode == 2
    with pytest.raises(ValueError) as raised:
        moddet.toeplitz_det(t, prime=prime)
    # The program adds its name and a pointer to --help around the same message.
    assert f"moddet: {raised.value} (see moddet --help)" == out.stderr.strip()
