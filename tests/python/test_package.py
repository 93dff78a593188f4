"""The package as a whole: its namespace, its summary, the empty matrix,
integer arrays for the kernels, and messages in Python's terms."""

import os
import re
from pathlib import Path

import pytest

import moddet
from conftest import P63, det_exact

SOURCE = Path(os.environ.get("MODDET_SOURCE_DIR", Path(__file__).parents[2]))


def test_namespace_is_the_public_api():
    public = [n for n in dir(moddet) if not n.startswith("_")]
    assert sorted(public) == sorted(moddet.__all__)
    assert all(hasattr(moddet, n) for n in moddet.__all__)
    assert isinstance(moddet.__version__, str)


def test_summary_names_every_family():
    text = (SOURCE / "python" / "pyproject.toml").read_text()
    summary = re.search(r'^description = "(.*)"$', text, re.M).group(1)
    names = {"symmetric-toeplitz": "symmetric Toeplitz", "toeplitz": "Toeplitz", "hankel": "Hankel"}
    for family in list(moddet._moddet.families) + ["dense"]:
        assert names.get(family, family) in summary, (family, summary)
    assert "minors" in summary and "kernels" in summary
    doc = moddet.__doc__.splitlines()[0]
    for word in ["dense", "symmetric Toeplitz", "Toeplitz", "Hankel", "minors"]:
        assert word in doc, (word, doc)


def test_the_empty_matrix_has_determinant_one():
    np = pytest.importorskip("numpy")
    sympy = pytest.importorskip("sympy")
    assert sympy.Matrix(0, 0, []).det() == 1  # the convention, as gp's matdet
    for empty in [[], (), np.zeros((0, 0), dtype=object), np.zeros((0, 0), dtype=np.int64), sympy.Matrix(0, 0, [])]:
        assert moddet.det(empty) == 1, empty
        assert moddet.det(empty, prime=7) == 1
        assert moddet.det(empty, early=True, threads=2) == 1
    assert moddet.det_mod([], 7) == 1
    # The arguments are checked as for any other matrix.
    for bad, message in [(dict(prime=15), "the modulus 15 is not a prime below 2^63"),
                         (dict(prime=2**63 + 29), "is not a prime below 2^63"),
                         (dict(threads=0), "threads must lie in 1..4096, not 0"),
                         (dict(prime=7, early=True), "early=True applies over the integers")]:
        with pytest.raises(ValueError) as e:
            moddet.det([], **bad)
        assert message in str(e.value)
        with pytest.raises(ValueError) as e:
            moddet.det([[1]], **bad)
        assert message in str(e.value)


def test_det_mod_takes_integer_arrays_of_every_dtype(rng):
    np = pytest.importorskip("numpy")
    for dtype, top in [(np.uint8, 251), (np.int8, 127), (np.int16, 32749), (np.uint16, 65521),
                       (np.int32, 2**31 - 1), (np.uint32, 4294967291), (np.int64, P63), (np.uint64, P63),
                       (np.dtype(">i8"), P63), (object, P63)]:
        for n in [0, 1, 2, 5, 9]:
            rows = [[rng.randrange(top) for _ in range(n)] for _ in range(n)]
            want = det_exact(rows) % top
            a = np.array(rows, dtype=dtype).reshape(n, n)
            assert moddet.det_mod(a, top) == want, (rng.seed_text, dtype, rows)
            assert moddet.det_mod(a.T, top) == want
            assert moddet.det_mod(rows, top) == want
            # Lists of NumPy integers, as rows of an array come out.
            assert moddet.det_mod(list(a), top) == want
    # The other kernels take integer arrays too.
    t = np.array([5, 1, 3], dtype=np.int32)
    assert moddet.toeplitz_det_mod(t, 7) == det_exact([[5, 1, 3], [1, 5, 1], [3, 1, 5]]) % 7
    assert moddet.interpolate(np.arange(3, dtype=np.int16), np.array([1, 2, 5], dtype=np.uint8), 7) == [1, 0, 1]


# Every bad call whose message the program words in its own terms.
@pytest.mark.parametrize("call, message", [
    (lambda: moddet.toeplitz_det([1, "u"], prime=7, early=True), "early=True applies over the integers, not with a prime"),
    (lambda: moddet.det([["x"]], prime=7, early=True), "early=True applies over the integers, not with a prime"),
    (lambda: moddet.minors([1, 2], prime=7, early=True), "early=True applies over the integers, not with a prime"),
    (lambda: moddet.hankel_det([1, 2, 3, 4]),
     'the sequence has 4 entries: a Hankel matrix of order m takes 2m - 1, an odd count '
     '(minors(sequence, matrix="hankel") takes any count)'),
    (lambda: moddet.hankel_det([1, 2, 3, 4], prime=7), "a Hankel matrix of order m takes 2m - 1"),
    (lambda: moddet.hankel_det(["u", 2], early=True), "a Hankel matrix of order m takes 2m - 1"),
    (lambda: moddet.toeplitz_det([1, 2], [3, 2]), "the first entries of the column"),
    (lambda: moddet.toeplitz_det([1, 2], [1]), "the first column has 2 entries and the first row 1"),
    (lambda: moddet.minors([1, 2], matrix="dense"), "matrix must be one of"),
    (lambda: moddet.det([[" + ".join("v%d" % k for k in range(257))]]), "more than 256 variables ('v256'"),
    (lambda: moddet.toeplitz_det([1, "x$"]), "entry 2 of the generator vector: unexpected '$'"),
])
def test_messages_speak_python_not_the_command_line(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert message in str(e.value)
    assert not re.search(r"--[a-z]|\bwith -[a-z]\b|moddet --help", str(e.value)), str(e.value)
