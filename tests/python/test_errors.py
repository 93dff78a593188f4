"""Bad input raises TypeError or ValueError with its message, and the
interpreter lives on: each case would otherwise reach undefined behaviour
or one of the library's fatal paths, which end the process."""

import re

import pytest

import moddet
from moddet import _moddet

P63 = 2**63 - 25
BIG_PRIME = 2**64 - 59  # prime, but not below 2^63


def numpy_case(make):
    def call():
        np = pytest.importorskip("numpy")
        return make(np)
    return call


KERNEL_CASES = [
    # The modulus.
    (lambda: moddet.det_mod([[1]], 1.5), TypeError, "p must be an int, not float"),
    (lambda: moddet.det_mod([[1]], True), TypeError, "p must be an int, not bool"),
    (lambda: moddet.det_mod([[0]], 0), ValueError, "p must be a prime below 2^63, not 0"),
    (lambda: moddet.det_mod([[0]], 1), ValueError, "p must be a prime below 2^63, not 1"),
    (lambda: moddet.det_mod([[0]], -7), ValueError, "p must be a prime below 2^63, not -7"),
    (lambda: moddet.det_mod([[0]], 561), ValueError, "p must be a prime below 2^63, not 561"),
    (lambda: moddet.toeplitz_det_mod([1], 2**63), ValueError, f"not {2**63}"),
    (lambda: moddet.interpolate([1], [1], BIG_PRIME), ValueError, f"not {BIG_PRIME}"),
    (lambda: moddet.interpolate([1], [1], 2**70), ValueError, f"not {2**70}"),
    # The matrix.
    (lambda: moddet.det_mod(5, 7), TypeError, "matrix must be a sequence, not int"),
    (lambda: moddet.det_mod("ab", 7), TypeError, "matrix must be a sequence, not st"),
    (lambda: moddet.det_mod([[1, 2], [3]], 7), ValueError,
     "matrix must be square: row 1 has 1 entries, not 2"),
    (lambda: moddet.det_mod([[1, 2]], 7), ValueError,
     "matrix must be square: row 0 has 2 entries, not 1"),
    (lambda: moddet.det_mod([[1, 7], [0, 1]], 7), ValueError,
     "matrix[0][1] = 7 is not a residue modulo 7"),
    (lambda: moddet.det_mod([[1, 0], [-1, 1]], 7), ValueError,
     "matrix[1][0] = -1 is not a residue modulo 7"),
    (lambda: moddet.det_mod([[1, 0], [0, 2**64]], 7), ValueError, "matrix[1][1] = 18446744073709551616"),
    (lambda: moddet.det_mod([[1, 0.5], [0, 1]], 7), TypeError,
     "matrix[0][1] must be an int, not float"),
    (lambda: moddet.det_mod([[None]], 7), TypeError, "matrix[0][0] must be an int, not NoneType"),
    (lambda: moddet.det_mod([[]] * 46341, 7), ValueError,
     "matrix of order 46341 exceeds the largest order 46340"),
    (numpy_case(lambda np: moddet.det_mod(np.eye(2, dtype=np.float64), 7)), TypeError,
     "a NumPy matrix must have an integer dtype, not float64"),
    (numpy_case(lambda np: moddet.det_mod(np.eye(2, dtype=bool), 7)), TypeError,
     "a NumPy matrix must have an integer dtype, not bool"),
    (numpy_case(lambda np: moddet.det_mod(np.array([[1, 2], [-3, 4]], dtype=np.int32), 7)), ValueError,
     "matrix[1][0] = -3 is not a residue modulo 7"),
    (numpy_case(lambda np: moddet.det_mod(np.array([[1, 7], [0, 4]], dtype=np.int8), 7)), ValueError,
     "matrix[0][1] = 7 is not a residue modulo 7"),
    (numpy_case(lambda np: moddet.det_mod(np.array([[1, -1], [0, 4]], dtype=object), 7)), ValueError,
     "matrix[0][1] = -1 is not a residue modulo 7"),
    (numpy_case(lambda np: moddet.det_mod(np.zeros(4, dtype=np.uint64), 7)), ValueError,
     "matrix must be square, not of shape (4,)"),
    (numpy_case(lambda np: moddet.det_mod(np.zeros((2, 3), dtype=np.uint64), 7)), ValueError,
     "matrix must be square, not of shape (2, 3)"),
    (numpy_case(lambda np: moddet.det_mod(np.array([[1, 2], [3, 9]], dtype=np.uint64), 7)),
     ValueError, "matrix[1][1] = 9 is not a residue modulo 7"),
    # The Toeplitz generator.
    (lambda: moddet.toeplitz_det_mod([3, 11], 11), ValueError, "t[1] = 11 is not a residue modulo 11"),
    (lambda: moddet.toeplitz_det_mod(range(2**26 + 1), 11), ValueError,
     f"a Toeplitz matrix of order {2**26 + 1} exceeds the largest order {2**26}"),
    (lambda: moddet.toeplitz_det_mod(None, 11), TypeError, "t must be a sequence, not NoneType"),
    # Interpolation.
    (lambda: moddet.interpolate([1, 2], [1], 7), ValueError, "xs and ys differ in length (2 and 1)"),
    (lambda: moddet.interpolate([3, 5, 3], [1, 2, 3], 7), ValueError,
     "the points must be distinct: xs[0] = xs[2] = 3"),
    (lambda: moddet.interpolate([1, 8], [1, 2], 7), ValueError, "xs[1] = 8 is not a residue modulo 7"),
    (lambda: moddet.interpolate([1, 2], [1, "2"], 7), TypeError, "ys[1] must be an int, not str"),
    # The extension checks on its own what would reach the library.
    (lambda: _moddet.det_mod([1, 2, 3], 2, 7), ValueError, "a matrix of order 2 has 4 entries, not 3"),
    (lambda: _moddet.det_mod([], -1, 7), ValueError, "a matrix order must not be negative"),
    (lambda: _moddet.det_mod([9], 1, 7), ValueError, "matrix[0][0] = 9 is not a residue modulo 7"),
    (lambda: _moddet.det_mod([1], 1, 2**63 + 29), ValueError, "p must be a prime below 2^63"),
    (lambda: _moddet.toeplitz_det_mod([], 4), ValueError, "p must be a prime below 2^63, not 4"),
    (lambda: _moddet.interpolate([2, 2], [0, 0], 7), ValueError, "the points must be distinct"),
    (lambda: _moddet.det_mod_buffer(b"abcd", 7), TypeError, "native uint64 words, not format 'B'"),
    # and every value: the package passes any int on.
    (lambda: _moddet.toeplitz_det_mod([-1], 7), ValueError, "t[0] = -1 is not a residue modulo 7"),
    (lambda: _moddet.interpolate([1], [2**64], 7), ValueError, f"ys[0] = {2**64} is not a residue modulo 7"),
    (lambda: _moddet.det_mod([1], 1, -7), ValueError, "p must be a prime below 2^63, not -7"),
    (lambda: _moddet.det_mod_buffer(b"", 2**80), ValueError, f"p must be a prime below 2^63, not {2**80}"),
]


@pytest.mark.parametrize("call, kind, message", KERNEL_CASES)
def test_kernel_bad_input_raises(call, kind, message):
    with pytest.raises(kind, match=re.escape(message)):
        call()
    assert moddet.det_mod([[2, 1], [1, 2]], 7) == 3  # still alive and working


def test_is_prime_agrees_with_trial_division():
    def trial(n):
        return n >= 2 and all(n % d for d in range(2, int(n**0.5) + 1))
    assert [n for n in range(3000) if _moddet.is_prime(n)] == [n for n in range(3000) if trial(n)]
    # Strong pseudoprimes to several of the bases, and primes near the limits.
    for n in [3215031751, 2152302898747, 3474749660383, 341550071728321, 3825123056546413051]:
        assert not _moddet.is_prime(n), n
    for n in [P63, 2**61 - 1, 2**62 + 135, BIG_PRIME]:
        assert _moddet.is_prime(n), n
    assert not _moddet.is_prime(2**63 - 1) and not _moddet.is_prime(2**64 - 1)


DET_CASES = [
    (lambda: moddet.toeplitz_det(5), TypeError, "generator must be a sequence, not int"),
    (lambda: moddet.toeplitz_det("u,w"), TypeError, "generator must be a sequence, not str"),
    (lambda: moddet.toeplitz_det([1, 2.5]), TypeError, "generator[1] must be an int, not float"),
    (lambda: moddet.toeplitz_det([1, False]), TypeError, "generator[1] must be an int, not bool"),
    (lambda: moddet.toeplitz_det(["u,w"]), ValueError, "generator[0] = 'u,w' is not one entry"),
    (lambda: moddet.toeplitz_det([1, ""]), ValueError, "generator[1] = '' is not one entry"),
    (lambda: moddet.toeplitz_det([1, "u w"]), ValueError,
     "entry 2 of the generator vector: 'u w' is not one entry"),
    (lambda: moddet.toeplitz_det([1, "u\nw"]), ValueError, "generator[1] = 'u\\nw' is not one entry"),
    (lambda: moddet.toeplitz_det([1, " "]), ValueError, "generator[1] = ' ' is not one entry"),
    (lambda: moddet.toeplitz_det([1], prime=2.0), TypeError, "prime must be an int, not float"),
    # The program's messages.
    (lambda: moddet.toeplitz_det([1], prime=91), ValueError, "the modulus 91 is not a prime below 2^63"),
    (lambda: moddet.toeplitz_det([1], prime=BIG_PRIME), ValueError,
     f"the modulus {BIG_PRIME} is not a prime below 2^63"),
    (lambda: moddet.toeplitz_det([1], prime=2**64), ValueError,
     f"the modulus {2**64} is not a prime below 2^63"),
    (lambda: moddet.toeplitz_det([1], prime=-5), ValueError, "the modulus -5 is not a prime below 2^63"),
    (lambda: moddet.toeplitz_det([1, "u", 3], prime=3), ValueError,
     "the prime 3 is too small: degree bound 3 needs 4 points and a check point beyond them "
     "(a prime above 5)"),
    (lambda: moddet.toeplitz_det([1, "u"], prime=P63, early=True), ValueError,
     "early=True applies over the integers, not with a prime"),
    (lambda: moddet.toeplitz_det([]), ValueError, "the generator vector is empty"),
    (lambda: moddet.toeplitz_det([1, "x$"]), ValueError, "entry 2 of the generator vector: unexpected '$'"),
    (lambda: moddet.toeplitz_det([1, "x^-1"]), ValueError, "entry 2 of the generator vector: a negative exponent"),
    (lambda: moddet.toeplitz_det([1, 2], [1, "(y"]), ValueError,
     "entry 2 of the first row: unbalanced parentheses"),
    (lambda: moddet.toeplitz_det([1, 2], interpolation="fast"), ValueError,
     "interpolation must be 'dense' or 'sparse', not 'fast'"),
    (lambda: moddet.toeplitz_det([1, 2], interpolation=1), TypeError, "interpolation must be a str, not int"),
    (lambda: moddet.det([[1]], interpolation="Dense"), ValueError,
     "interpolation must be 'dense' or 'sparse', not 'Dense'"),
    (lambda: moddet.toeplitz_det([0] * 4097), ValueError,
     "the generator vector has more than 4096 entries"),
    # One limit with the program (kMaxThreads), checked by the extension alone.
    (lambda: moddet.toeplitz_det([1], threads=0), ValueError, "threads must lie in 1..4096, not 0"),
    (lambda: moddet.toeplitz_det([1], threads=4097), ValueError, "threads must lie in 1..4096, not 4097"),
    (lambda: moddet.toeplitz_det([1], threads=2**70), ValueError, f"threads must lie in 1..4096, not {2**70}"),
    (lambda: moddet.toeplitz_det([1], threads="2"), TypeError, "threads must be an int, not str"),
    (lambda: moddet.toeplitz_det([1], prime=2**70 + 1), ValueError,
     f"the modulus {2**70 + 1} is not a prime below 2^63"),
    # No order to read a set or a dict in; "no" is not False.
    (lambda: moddet.toeplitz_det({1, 2}), TypeError, "generator must be a sequence, not set"),
    (lambda: moddet.toeplitz_det(frozenset([1])), TypeError, "generator must be a sequence, not frozenset"),
    (lambda: moddet.toeplitz_det({1: 2, 3: 4}), TypeError, "generator must be a sequence, not dict"),
    (lambda: moddet.toeplitz_det([1, "u"], early="no"), TypeError, "early must be a bool, not str"),
    (lambda: moddet.toeplitz_det([1, "u"], early=1), TypeError, "early must be a bool, not int"),
]


def test_limits_are_the_programs():
    assert moddet.MAX_THREADS == _moddet.max_threads == 4096
    assert moddet.MAX_ORDER == _moddet.max_order == 4096
    assert moddet.toeplitz_det([2, 1], threads=moddet.MAX_THREADS) == 3
    assert moddet.toeplitz_det([1, "u"], early=False) == moddet.toeplitz_det([1, "u"], early=True)


@pytest.mark.parametrize("call, kind, message", DET_CASES)
def test_toeplitz_det_bad_input_raises(call, kind, message):
    with pytest.raises(kind, match=re.escape(message)):
        call()
    assert moddet.toeplitz_det([2, 1]) == 3
