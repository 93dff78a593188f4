"""Exact determinants of dense polynomial, symmetric Toeplitz, Toeplitz and Hankel matrices, their leading minors, and libmoddet's modular kernels.

``det``, ``toeplitz_det``, ``hankel_det`` and ``minors`` run the same
computation as the program ``moddet``: the determinant of a square matrix of
integers or polynomials in any number of variables (``det``, from nested lists,
NumPy object arrays or a SymPy ``Matrix``), of a symmetric Toeplitz, Toeplitz
or Hankel matrix whose generator entries are Python ints, Fractions, SymPy polynomials
or the program's text (``toeplitz_det``, ``hankel_det``), or every leading minor of one
(``minors``), over the integers (with the program's proven bound) or modulo a
prime. The kernels ``det_mod``, ``toeplitz_det_mod`` and ``interpolate`` call
the library directly on residues modulo a prime below 2^63. The package
converts the arguments (types and shapes), the extension checks every value
and every precondition of the library first: bad input raises ``TypeError``
or ``ValueError``, never ends the interpreter.

>>> import moddet
>>> moddet.toeplitz_det([2, 1])
3
>>> sorted(moddet.toeplitz_det([0, "u"]).items())
[((2,), -1)]
>>> moddet.det([[1, 2], [3, 4]])
-2
>>> sorted(moddet.det([["x", 1], [2, "x + y"]]).items())
[((0, 0), -2), ((1, 1), 1), ((2, 0), 1)]
>>> p = moddet.det([["x", 1], [2, "x + y"]])
>>> print(p)
x^2 + x*y - 2
>>> p(x=2, y=3), p.degree(), p == -2, moddet.det([])
(8, 2, False, 1)
>>> moddet.toeplitz_det([1, 2], [1, 5])
-9
>>> moddet.minors([1, 1, 2, 5, 14, 42, 132], matrix="hankel")
[1, 1, 1, 1]
>>> print(moddet.toeplitz_det(["t1", "t2", "x + 2*y"]))
t1^3 - 2*t1*t2^2 - t1*x^2 - 4*t1*x*y - 4*t1*y^2 + 2*t2^2*x + 4*t2^2*y
"""

import operator as _operator
import os as _os
import sys as _sys
from collections.abc import Mapping as _Mapping
from collections.abc import Set as _AbstractSet
import typing as _t
from fractions import Fraction as _Fraction

from . import _moddet
from ._polynomial import Polynomial
from ._polynomial import decimal as _decimal

__all__ = [
    "MAX_ORDER",
    "MAX_THREADS",
    "Polynomial",
    "charpoly",
    "det",
    "det_mod",
    "hankel_det",
    "interpolate",
    "minors",
    "toeplitz_det",
    "toeplitz_det_mod",
]

#: The version of the library the module was built with.
__version__: str = _moddet.version

#: The largest order of ``toeplitz_det``'s generator and the most threads, as for the program.
MAX_ORDER: int = _moddet.max_order
MAX_THREADS: int = _moddet.max_threads

def _integer(x: _t.Any, what: str) -> int:
    if isinstance(x, bool):  # an int to Python, a mistake here
        raise TypeError(f"{what} must be an int, not bool")
    try:
        return _operator.index(x)
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(x).__name__}") from None


def _sequence(x: _t.Any, what: str) -> _t.List[_t.Any]:
    # A set or a dict has no order of its own to be read in: not a sequence.
    if isinstance(x, (str, bytes, _AbstractSet, _Mapping)):
        raise TypeError(f"{what} must be a sequence, not {type(x).__name__}")
    try:
        return list(x)
    except TypeError:
        raise TypeError(f"{what} must be a sequence, not {type(x).__name__}") from None


def _check_order(x: _t.Any, limit: int, what: str) -> None:
    # Before the copy where the length is known: a range need not be built.
    n = len(x) if hasattr(x, "__len__") else 0
    if n > limit:
        raise ValueError(f"{what} of order {n} exceeds the largest order {limit}")


# Conversions only: the extension checks the values (the prime, the residues)
# with its messages.
def _integers(values: _t.Any, what: str) -> _t.List[int]:
    return [_integer(x, f"{what}[{i}]") for i, x in enumerate(_sequence(values, what))]


def _numpy_array(x: _t.Any) -> bool:
    np = _sys.modules.get("numpy")
    return np is not None and isinstance(x, np.ndarray)


def det_mod(matrix: _t.Any, p: int) -> int:
    """The determinant of a square matrix of residues modulo the prime p < 2^63.

    ``matrix`` is a list of rows (lists of ints in ``0..p-1``) or a
    two-dimensional NumPy array of any integer dtype (or of dtype object,
    holding ints); the library's ``det64s`` eliminates a copy, so the argument
    is left as it was. The empty matrix has determinant 1.
    """
    p = _integer(p, "p")
    if _numpy_array(matrix):
        if matrix.ndim != 2 or matrix.shape[0] != matrix.shape[1]:
            raise ValueError(f"matrix must be square, not of shape {matrix.shape}")
        if matrix.dtype.kind == "O":
            matrix = matrix.tolist()
        elif matrix.dtype.kind in "iu":
            if matrix.dtype.kind == "i" and matrix.size and matrix.min() < 0:
                i, j = (int(k) for k in _sys.modules["numpy"].argwhere(matrix < 0)[0])
                raise ValueError(f"matrix[{i}][{j}] = {matrix[i, j]} is not a residue modulo {p}")
            # Native uint64 words, as the library takes them.
            return _moddet.det_mod_buffer(matrix.astype("=u8"), p)
        else:
            raise TypeError(f"a NumPy matrix must have an integer dtype, not {matrix.dtype.name}")
    rows = _sequence(matrix, "matrix")
    _check_order(rows, _moddet.max_dense_order, "matrix")
    n = len(rows)
    flat: _t.List[int] = []
    for i, row in enumerate(rows):
        entries = _integers(row, f"matrix[{i}]")
        if len(entries) != n:
            raise ValueError(f"matrix must be square: row {i} has {len(entries)} entries, not {n}")
        flat += entries
    return _moddet.det_mod(flat, n, p)


def toeplitz_det_mod(t: _t.Sequence[int], p: int) -> int:
    """The determinant modulo the prime p < 2^63 of the symmetric Toeplitz matrix of t.

    Entry (i, j) of the matrix is ``t[abs(i - j)]``, so its order is ``len(t)``;
    the entries are residues in ``0..p-1``. Quadratic time for every t
    (zero leading minors included) by the library's ``detSymmetricToeplitz``.
    """
    p = _integer(p, "p")
    _check_order(t, _moddet.max_toeplitz_order, "a Toeplitz matrix")  # before a range is built
    return _moddet.toeplitz_det_mod(_integers(t, "t"), p)


def interpolate(xs: _t.Sequence[int], ys: _t.Sequence[int], p: int) -> _t.List[int]:
    """The coefficients of the polynomial of degree below n through n points, modulo p.

    ``xs`` are n pairwise distinct residues, ``ys`` their n values; the result
    ``[c0, c1, ..., cd]`` lists the coefficients from the constant up to the
    degree d (``c[d] != 0``), and is ``[]`` for the zero polynomial. By the
    library's ``interpTree64s``: the coefficients of ``NewtonInverses`` with
    ``NewtonInterp4``, by a subproduct tree for many points.
    """
    p = _integer(p, "p")
    return _moddet.interpolate(_integers(xs, "xs"), _integers(ys, "ys"), p)


def _run_arguments(
    prime: _t.Any, early: _t.Any, threads: _t.Any, interpolation: _t.Any = None
) -> _t.Tuple[_t.Optional[int], bool, int, str]:
    """prime, early, threads and interpolation converted; the extension
    validates the values, with the program's messages and limits."""
    if interpolation is None:
        interpolation = "auto"
    elif not isinstance(interpolation, str):
        raise TypeError(f"interpolation must be a str, not {type(interpolation).__name__}")
    elif interpolation not in ("dense", "sparse"):
        raise ValueError(f"interpolation must be 'dense' or 'sparse', not {interpolation!r}")
    if prime is not None:
        prime = _integer(prime, "prime")
    if not (isinstance(early, bool) or type(early).__name__ == "bool_"):  # numpy's bool too
        raise TypeError(f"early must be a bool, not {type(early).__name__}")
    if early and prime is not None:
        raise ValueError("early=True applies over the integers, not with a prime")
    if threads is None:
        threads = len(_os.sched_getaffinity(0)) if hasattr(_os, "sched_getaffinity") else _os.cpu_count() or 1
        threads = min(threads, MAX_THREADS)
    return prime, bool(early), _integer(threads, "threads"), interpolation


def _sympy_expression(x: _t.Any) -> bool:
    sympy = _sys.modules.get("sympy")
    return sympy is not None and isinstance(x, sympy.Basic)


def _fraction(x: _t.Any) -> _t.Optional[str]:
    """A Fraction or a SymPy Rational as the program reads it ("-3/4", or "2"
    when its denominator is 1); None for anything else."""
    sympy = _sys.modules.get("sympy")
    if sympy is not None and isinstance(x, sympy.Rational):
        x = _Fraction(int(x.p), int(x.q))
    if not isinstance(x, _Fraction):
        return None
    if x.denominator == 1:
        return _decimal(x.numerator)
    return _decimal(x.numerator) + "/" + _decimal(x.denominator)


def _entries(values: _t.Any, what: str, symbols: _t.Dict[str, _t.Any]) -> _t.List[_t.Union[int, str]]:
    # Ints; Fractions as n/d; SymPy polynomials as their terms; str tokens as
    # the program reads one entry (a list separator in one is never an entry's).
    entries: _t.List[_t.Union[int, str]] = []
    for i, x in enumerate(_sequence(values, what)):
        fraction = _fraction(x) if isinstance(x, _Fraction) else None
        if fraction is not None:
            entries.append(fraction)
        elif isinstance(x, str):
            if not x.strip() or any(c in ",;\n" for c in x):
                raise ValueError(f"{what}[{i}] = {x!r} is not one entry")
            entries.append(x)
        elif _sympy_expression(x):
            entries.append(_sympy_entry(x, f"{what}[{i}]", symbols))
        else:
            entries.append(_integer(x, f"{what}[{i}]"))
    return entries


_Result = _t.Union[int, _Fraction, Polynomial]


def _solve(
    matrix: _t.Any,
    lists: _t.Sequence[_t.Any],
    minors: bool,
    prime: _t.Any,
    early: _t.Any,
    threads: _t.Any,
    interpolation: _t.Any = None,
) -> _t.List[_Result]:
    """The program's run of a structured family on its lists: one result per output."""
    if not isinstance(matrix, str):
        raise TypeError(f"matrix must be a str, not {type(matrix).__name__}")
    symbols: _t.Dict[str, _t.Any] = {}
    # Named as the family names its lists; an unknown family is the extension's to refuse.
    names = _moddet.families.get(matrix, ())
    converted = [
        _entries(values, names[k] if k < len(names) else f"lists[{k}]", symbols) for k, values in enumerate(lists)
    ]
    arguments = _run_arguments(prime, early, threads, interpolation)
    found, outputs = _moddet.solve(matrix, converted, minors, *arguments)
    if not found:
        return [terms.get((), 0) for terms in outputs]
    gens = [symbols.get(n, n) for n in found]
    return [Polynomial(terms, gens, arguments[0]) for terms in outputs]


def toeplitz_det(
    generator: _t.Sequence[_t.Union[int, str, _t.Any]],
    row: _t.Optional[_t.Sequence[_t.Union[int, str, _t.Any]]] = None,
    *,
    prime: _t.Optional[int] = None,
    early: bool = False,
    threads: _t.Optional[int] = None,
    interpolation: _t.Optional[str] = None,
) -> _Result:
    """The determinant of a Toeplitz matrix, as the program computes it.

    With one list, the symmetric Toeplitz matrix of ``generator``: entry
    (i, j) is ``generator[abs(i - j)]`` (``--matrix symmetric-toeplitz``).
    With two, ``toeplitz_det(column, row)``: the Toeplitz matrix with first
    column ``column`` and first row ``row`` of the same length, entry (i, j)
    ``column[i - j]`` on and below the diagonal and ``row[j - i]`` above it,
    with ``column[0] == row[0]`` (``--matrix toeplitz``).

    The lists hold Python ints of any size, ``fractions.Fraction`` values,
    SymPy expressions that are polynomials with rational coefficients in any
    symbols, or strings the program reads as one entry (``"u"``, ``"x +
    2*y"``, ``"3/4"``); an entry fills its whole diagonal. Without variables
    the result is an ``int`` (a ``Fraction`` when fractions leave one); with
    them a ``Polynomial``, a dict from exponent tuples (one exponent per
    variable, the variables' names in byte order) to coefficients (ints or
    Fractions) with ``to_sympy()`` (SymPy symbols where the input had them;
    SymPy ``Rational`` coefficients).

    Without ``prime`` the determinant is over the integers: as many primes as
    the proven bound on the coefficients needs, or with ``early=True`` until
    further primes leave the result unchanged (the same result in practice,
    without the proof). With ``prime`` (a prime below 2^63) the result is the
    determinant modulo that prime, residues in ``0..prime-1``.

    ``threads`` worker threads evaluate (default: the CPUs this process may
    use; at most ``MAX_THREADS``); the GIL is released meanwhile. ``early``
    must be a bool. ``interpolation`` forces the scheme as ``--interpolation``
    does: ``"dense"`` (proven) or ``"sparse"`` (the terms found modulo one
    random prime, the result checked by the certificate); by default the plan
    chooses. A signal such as Ctrl-C stops the
    workers within a fraction of a second and raises its exception
    (``KeyboardInterrupt``). Bad input raises ``ValueError`` or ``TypeError``
    with the program's message.
    """
    if row is None:
        return _solve("symmetric-toeplitz", [generator], False, prime, early, threads, interpolation)[0]
    return _solve("toeplitz", [generator, row], False, prime, early, threads, interpolation)[0]


def hankel_det(
    sequence: _t.Sequence[_t.Union[int, str, _t.Any]],
    *,
    prime: _t.Optional[int] = None,
    early: bool = False,
    threads: _t.Optional[int] = None,
    interpolation: _t.Optional[str] = None,
) -> _Result:
    """The determinant of the Hankel matrix of ``sequence``, as ``moddet --matrix hankel``.

    Entry (i, j) is ``sequence[i + j]``: 2m - 1 values give the matrix of
    order m (an even count is refused). Entries (each fills its
    anti-diagonal), ``prime``, ``early``, ``threads`` and ``interpolation`` as
    for ``toeplitz_det``.
    """
    values = _sequence(sequence, "sequence")
    if values and len(values) % 2 == 0:
        raise ValueError(f"the sequence has {len(values)} entries: a Hankel matrix of order m takes 2m - 1, "
                         "an odd count (minors(sequence, matrix=\"hankel\") takes any count)")
    return _solve("hankel", [values], False, prime, early, threads, interpolation)[0]


def minors(
    *lists: _t.Sequence[_t.Union[int, str, _t.Any]],
    matrix: str = "symmetric-toeplitz",
    prime: _t.Optional[int] = None,
    early: bool = False,
    threads: _t.Optional[int] = None,
    interpolation: _t.Optional[str] = None,
) -> _t.List[_Result]:
    """Every leading minor of a structured matrix in one run, as ``moddet --matrix KIND --minors``.

    ``matrix`` names the family as ``--matrix`` does and the lists are its
    input: ``minors(t)`` for the symmetric Toeplitz matrix of t (the
    default), ``minors(column, row, matrix="toeplitz")``, and
    ``minors(h, matrix="hankel")``, where any number of values gives the
    orders up to ``ceil(len(h) / 2)`` (the Hankel transform of h). Element
    k - 1 of the list is the determinant of the leading k x k block, for k
    from 1 to the order. Entries, ``prime``, ``early``, ``threads`` and
    ``interpolation`` as for ``toeplitz_det``.
    """
    return _solve(matrix, list(lists), True, prime, early, threads, interpolation)


# Characters that would end an entry of the program's matrix forms.
_ENTRY_BREAKS = frozenset(",;[]{}\n")


def _shown(x: _t.Any) -> str:
    # SymPy prints its integers with str(), which refuses the longest.
    try:
        return str(x)
    except ValueError:
        return f"a {type(x).__name__} with an integer too long to print"


def _sympy_entry(x: _t.Any, where: str, symbols: _t.Dict[str, _t.Any]) -> str:
    """A SymPy expression as the program's text: its terms over the rationals."""
    import sympy

    if isinstance(x, sympy.Rational):
        return _fraction(x) or "0"
    gens = sorted(x.free_symbols, key=lambda s: s.name)
    for g in gens:
        if not (g.name.isidentifier() and g.name.isascii()):
            raise ValueError(f"{where}: the symbol name {g.name!r} is not an ASCII identifier")
    try:
        poly = sympy.Poly(x, *gens) if gens else None
    except sympy.PolynomialError:
        raise ValueError(f"{where} = {_shown(x)} is not a polynomial") from None
    if poly is None or not (poly.domain.is_ZZ or poly.domain.is_QQ):
        if poly is None and x.is_Rational:
            return _fraction(x) or "0"
        raise ValueError(f"{where} = {_shown(x)} is not a polynomial with rational coefficients")
    for g in gens:
        symbols[g.name] = g
    parts = []
    for monomial, c in poly.terms():
        factors = [_fraction(sympy.Rational(c)) or "0"] + [f"{g.name}^{k}" for g, k in zip(gens, monomial) if k]
        parts.append("*".join(factors))
    return " + ".join(parts) or "0"


def _entry(x: _t.Any, where: str, symbols: _t.Dict[str, _t.Any]) -> str:
    if isinstance(x, str):
        if not x.strip() or any(c in _ENTRY_BREAKS for c in x):
            raise ValueError(f"{where} = {x!r} is not one entry")
        return x
    sympy = _sys.modules.get("sympy")
    if sympy is not None and isinstance(x, sympy.Basic):
        return _sympy_entry(x, where, symbols)
    if isinstance(x, _Fraction):
        return _fraction(x) or "0"
    if isinstance(x, bool):
        raise TypeError(f"{where} must be an int, a str or a SymPy expression, not bool")
    try:
        return _decimal(_operator.index(x))
    except TypeError:
        raise TypeError(f"{where} must be an int, a str or a SymPy expression, not {type(x).__name__}") from None


def _rows(matrix: _t.Any) -> _t.List[_t.List[_t.Any]]:
    sympy = _sys.modules.get("sympy")
    if sympy is not None and isinstance(matrix, sympy.MatrixBase):
        return matrix.tolist()
    if _numpy_array(matrix):
        if matrix.ndim != 2:
            raise ValueError(f"a NumPy matrix must have two dimensions, not {matrix.ndim}")
        return matrix.tolist()
    return [_sequence(row, f"matrix[{i}]") for i, row in enumerate(_sequence(matrix, "matrix"))]


def det(
    matrix: _t.Any,
    *,
    prime: _t.Optional[int] = None,
    early: bool = False,
    threads: _t.Optional[int] = None,
    interpolation: _t.Optional[str] = None,
) -> _Result:
    """The determinant of a square matrix of integers or polynomials, as ``moddet --matrix dense`` computes it.

    ``matrix`` is a list of rows (lists or tuples), a two-dimensional NumPy
    array (of dtype object for polynomials), or a SymPy ``Matrix``. Its
    entries are Python ints of any size, ``Fraction``s, SymPy expressions that
    are polynomials with rational coefficients, or strings the program reads as one
    entry (``"x^2 - 3*y + 1"``); up to 256 variables (symbols) in all.
    Without variables the result is an ``int`` (a ``Fraction`` when it is no
    integer); with them a ``Polynomial`` whose keys are exponent tuples in the order of ``symbols`` (the variables'
    names in byte order; SymPy symbols where the input had them).

    ``prime``, ``early``, ``threads`` and ``interpolation`` work as for ``toeplitz_det``: over the
    integers with the proven bound by default, early stopping on request, or
    residues modulo a prime below 2^63; the GIL is released while the matrix
    is read and the determinant computed, and Ctrl-C raises
    ``KeyboardInterrupt``. Bad input raises ``TypeError`` (an entry of another
    type) or ``ValueError`` with the program's message (rows and columns
    counted from 1 there).

    >>> import moddet, sympy
    >>> x, y = sympy.symbols("x y")
    >>> moddet.det(sympy.Matrix([[x, y], [1, x]])).to_sympy()
    x**2 - y
    """
    symbols: _t.Dict[str, _t.Any] = {}
    rows = _rows(matrix)
    _check_order(rows, _moddet.max_dense_order, "matrix")
    arguments = _run_arguments(prime, early, threads, interpolation)
    if not rows:
        return _empty_det(*arguments[:3])
    text = "[" + "; ".join(
        ", ".join("(" + _entry(x, f"matrix[{i}][{j}]", symbols) + ")" for j, x in enumerate(row))
        for i, row in enumerate(rows)
    ) + "]"
    names, terms = _moddet.dense_det(text, *arguments)
    if not names:
        return terms.get((), 0)
    return Polynomial(terms, (symbols.get(n, n) for n in names), arguments[0])


def _integer_entry(x: _t.Any) -> _t.Optional[int]:
    """x as an int when it is one (a SymPy or NumPy integer too), else None."""
    if isinstance(x, (bool, str)):
        return None
    sympy = _sys.modules.get("sympy")
    if sympy is not None and isinstance(x, sympy.Basic):
        return int(x) if isinstance(x, sympy.Integer) else None
    try:
        return _operator.index(x)
    except TypeError:
        return None


def _sympy_symbol(x: _t.Any) -> bool:
    sympy = _sys.modules.get("sympy")
    return sympy is not None and isinstance(x, sympy.Symbol)


def charpoly(
    matrix: _t.Any,
    symbol: _t.Any = None,
    *,
    prime: _t.Optional[int] = None,
    early: bool = False,
    threads: _t.Optional[int] = None,
) -> Polynomial:
    """The characteristic polynomial det(x I - A) of a square matrix, as ``moddet --matrix dense --charpoly``.

    ``matrix`` is given as for ``det``. Of integers (Python, NumPy or SymPy
    ints), the program reduces it to Hessenberg form modulo each prime and
    combines the coefficients over the proven bound; with entries in one
    variable (SymPy expressions or strings as for ``det``), it is the
    determinant of x I - A in one variable more. The result is a
    ``Polynomial`` in the entries' variable and ``symbol`` (a str or a SymPy
    symbol; by default x, or t when the entries use x), monic of degree n:
    its keys are exponent tuples, so ``p[(k,)]`` is the coefficient of x^k of
    an integer matrix, and ``p.to_sympy()`` the SymPy expression, equal to
    ``Matrix.charpoly(x).as_expr()``. The 0 x 0 matrix has characteristic
    polynomial 1.

    ``prime``, ``early`` and ``threads`` work as for ``det``; bad input
    raises ``TypeError`` or ``ValueError`` with the program's message.

    >>> import moddet
    >>> print(moddet.charpoly([[1, 2], [3, 4]]))
    x^2 - 5*x - 2
    >>> moddet.charpoly([[2, 0], [0, 2]], "y")[(1,)]
    -4
    """
    if symbol is not None and not (isinstance(symbol, str) or _sympy_symbol(symbol)):
        raise TypeError(f"symbol must be a str or a SymPy symbol, not {type(symbol).__name__}")
    if isinstance(symbol, str) and not (symbol.isidentifier() and symbol.isascii()):
        raise ValueError(f"the symbol name {symbol!r} is not an ASCII identifier")
    rows = _rows(matrix)
    _check_order(rows, _moddet.max_dense_order, "matrix")
    arguments = _run_arguments(prime, early, threads)[:3]  # the default interpolation
    n = len(rows)
    if not rows:
        _empty_det(*arguments)
        return Polynomial({(0,): 1}, ["x" if symbol is None else symbol], arguments[0])
    for i, row in enumerate(rows):
        if len(row) != n:
            raise ValueError(f"matrix must be square: row {i} has {len(row)} entries, not {n}")
    values = [_integer_entry(x) for row in rows for x in row]
    symbols: _t.Dict[str, _t.Any] = {}
    if all(v is not None for v in values):
        names, outputs = _moddet.dense_charpoly(values, n, *arguments)
    else:
        text = "[" + "; ".join(
            ", ".join("(" + _entry(x, f"matrix[{i}][{j}]", symbols) + ")" for j, x in enumerate(row))
            for i, row in enumerate(rows)
        ) + "]"
        names, outputs = _moddet.dense_charpoly_text(text, *arguments)
    # The characteristic polynomial's own variable comes last.
    gens = [symbols.get(name, name) for name in names]
    if symbol is not None:
        wanted = symbol if isinstance(symbol, str) else symbol.name
        if wanted in names[:-1]:
            raise ValueError(f"the symbol {wanted} is a variable of the entries: name another")
        gens[-1] = symbol
    return Polynomial(outputs[0], gens, arguments[0])


def _empty_det(prime: _t.Optional[int], early: bool, threads: int) -> int:
    """The empty product, which the program reads no matrix for; the arguments
    checked as it checks them."""
    if prime is not None and not (0 <= prime < 2**63 and _moddet.is_prime(prime)):
        raise ValueError(f"the modulus {_decimal(prime)} is not a prime below 2^63")
    if not 1 <= threads <= MAX_THREADS:
        raise ValueError(f"threads must lie in 1..{MAX_THREADS}, not {_decimal(threads)}")
    return 1
