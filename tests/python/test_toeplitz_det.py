"""toeplitz_det against PARI/GP's matdet, the program's output and itself."""

import json
import os
import shutil
import subprocess

import pytest

import moddet

P63 = 2**63 - 25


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
