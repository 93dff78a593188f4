"""The determinant with symbols that det, toeplitz_det, hankel_det and minors return."""

import operator
import sys
from fractions import Fraction
from typing import Any, Dict, Iterable, List, Mapping, Optional, Tuple

from . import _moddet

Exponents = Tuple[int, ...]

# str() refuses ints of more digits than sys.get_int_max_str_digits() (640
# at the least); GMP's conversion knows no limit.
_SHORT = 1 << 2000


def decimal(n: int) -> str:
    """The decimal digits of the int n, of any size."""
    return str(n) if -_SHORT < n < _SHORT else _moddet.decimal(n)


def number(c: Any) -> str:
    """An int's digits, or a Fraction's as numerator/denominator ("-3/4")."""
    if isinstance(c, Fraction):
        return decimal(c.numerator) + "/" + decimal(c.denominator)
    return decimal(c)


def _name(symbol: Any) -> str:
    return symbol.name if hasattr(symbol, "name") else str(symbol)


def _latex_name(name: str) -> str:
    try:
        import sympy
    except ImportError:
        return name if len(name) == 1 else r"\mathrm{" + name.replace("_", r"\_") + "}"
    return sympy.latex(sympy.Symbol(name))


_registered = False


def _register_with_sympy() -> None:
    """SymPy converts a Polynomial by to_sympy, not as the dict it also is (its
    converter for dict would come first), so that ``expr == p`` and ``x + p``
    work. Done when a Polynomial is made or compared while SymPy is loaded: a
    program without SymPy never loads it."""
    global _registered
    if _registered or "sympy.core.sympify" not in sys.modules:
        return
    sys.modules["sympy.core.sympify"].converter[Polynomial] = lambda p: p.to_sympy()
    _registered = True


class Polynomial(Dict[Exponents, int]):
    """A determinant with symbols: a dict from exponent tuples to non-zero coefficients.

    Key ``(i,)`` holds the coefficient of ``s**i`` for one symbol s, key ``(i, j)``
    that of ``u**i * w**j`` for two; ``symbols`` names them in that order (as
    the strings or the SymPy symbols of the input). Coefficients are ints, or
    Fractions in lowest terms when the entries have rational constants. With a prime the
    coefficients are residues in ``0..prime-1`` and ``prime`` is that prime,
    else ``None``.

    ``str(p)`` is the program's expression form (``x^2*y - 3*x + 1``),
    ``p(2, 3)`` or ``p(x=2, y=3)`` or ``p.eval({"x": 2, "y": 3})`` its value
    at a point, ``p.degree()`` the total degree, ``p.terms()`` the terms in
    the printed order. ``p == 5`` holds for the constant 5 (modulo the prime
    with one; ``p == Fraction(1, 2)`` likewise), ``p == expr`` for a SymPy expression of the same polynomial
    (``expr == p`` is SymPy's structural comparison with ``p.to_sympy()``).
    """

    symbols: Tuple[Any, ...]
    prime: Optional[int]

    def __init__(self, terms: Dict[Exponents, int], symbols: Iterable[Any], prime: Optional[int] = None) -> None:
        super().__init__(terms)
        self.symbols = tuple(symbols)
        self.prime = prime
        _register_with_sympy()

    @property
    def names(self) -> Tuple[str, ...]:
        """The names of the symbols, in the order of the exponents."""
        return tuple(_name(s) for s in self.symbols)

    def terms(self) -> List[Tuple[Exponents, int]]:
        """The (exponents, coefficient) pairs by total degree, then by the first
        exponent, both descending: the order in which ``str`` prints them."""
        return sorted(self.items(), key=lambda t: (sum(t[0]), t[0][:1]), reverse=True)

    def degree(self, symbol: Any = None) -> int:
        """The total degree, or the degree in one symbol (its name or SymPy
        symbol); -1 for the zero polynomial."""
        if symbol is None:
            return max((sum(e) for e in self), default=-1)
        k = self._index(symbol)
        return max((e[k] for e in self), default=-1)

    def _index(self, symbol: Any) -> int:
        name = _name(symbol)
        if name not in self.names:
            raise ValueError(f"{name!r} is not one of the symbols ({', '.join(self.names)})")
        return self.names.index(name)

    def __call__(self, *values: Any, **named: Any) -> Any:
        """The value at a point: ``p(2, 3)`` in the order of ``symbols``, or
        ``p(x=2, y=3)`` by name (see ``eval``)."""
        if values and named:
            raise TypeError("give the point by position or by name, not both")
        if values:
            if len(values) != len(self.symbols):
                raise TypeError(f"a point has {len(self.symbols)} coordinates ({', '.join(self.names)}), "
                                f"not {len(values)}")
            return self._value(list(values))
        return self.eval(named)

    def eval(self, point: Mapping[Any, Any]) -> Any:
        """The value where each symbol (a key: its name or SymPy symbol) takes its
        value. Values are ints (the result is then an int, reduced modulo the
        prime if there is one) or anything with + and * such as Fractions or
        SymPy expressions."""
        values: List[Any] = [None] * len(self.symbols)
        given = [False] * len(self.symbols)
        for key, value in point.items():
            k = self._index(key)
            values[k], given[k] = value, True
        missing = [n for n, g in zip(self.names, given) if not g]
        if missing:
            raise TypeError(f"no value for {', '.join(missing)}")
        return self._value(values)

    def _value(self, values: List[Any]) -> Any:
        p = self.prime
        modular = p is not None and all(isinstance(v, int) and not isinstance(v, bool) for v in values)
        # The powers of each value up to its degree, one product each.
        powers: List[List[Any]] = []
        for k, v in enumerate(values):
            row = [1]
            for _ in range(self.degree(self.symbols[k])):
                row.append(row[-1] * v % p if modular else row[-1] * v)
            powers.append(row)
        total: Any = 0
        for e, c in self.items():
            term: Any = c
            for k, i in enumerate(e):
                term = term * powers[k][i]
            total = total + term
        return total % p if modular else total

    def _canonical(self) -> Dict[Tuple[Tuple[str, int], ...], int]:
        # Terms keyed by (name, exponent) pairs: the same polynomial whatever the symbols' order.
        return {tuple((n, i) for n, i in sorted(zip(self.names, e)) if i): c for e, c in self.items()}

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Polynomial):
            return self.prime == other.prime and self._canonical() == other._canonical()
        if isinstance(other, dict):
            return dict.__eq__(self, other)
        if hasattr(other, "__index__") or isinstance(other, Fraction):
            c: Any = operator.index(other) if hasattr(other, "__index__") else other
            if self.prime is not None:
                if isinstance(c, Fraction):
                    if c.denominator % self.prime == 0:
                        return False
                    c = c.numerator * pow(c.denominator, -1, self.prime)
                c %= self.prime
            return dict(self._canonical()) == ({(): c} if c else {})
        sympy = sys.modules.get("sympy")
        if sympy is not None and isinstance(other, sympy.Basic):
            _register_with_sympy()  # for expr == p from now on
            return self._equals_sympy(other, sympy)
        return NotImplemented

    def _equals_sympy(self, other: Any, sympy: Any) -> bool:
        gens = [s if isinstance(s, sympy.Symbol) else sympy.Symbol(s) for s in self.symbols]
        difference = sympy.expand(self.to_sympy() - other)
        if self.prime is None:
            return bool(difference == 0)
        try:
            poly = sympy.Poly(difference, *gens) if gens else None
        except sympy.PolynomialError:
            return False
        if poly is None:
            return bool(difference.is_Integer and int(difference) % self.prime == 0)
        return poly.domain.is_ZZ and all(int(c) % self.prime == 0 for c in poly.coeffs())

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # type: ignore[assignment]  # mutable, as a dict

    def _monomial(self, e: Exponents, c: int, latex: bool) -> str:
        # "12*u^8*w" for the magnitude of c; "1" alone for a constant of magnitude one.
        magnitude = abs(c)
        shown = number(magnitude)
        if latex and isinstance(magnitude, Fraction):
            shown = r"\frac{" + decimal(magnitude.numerator) + "}{" + decimal(magnitude.denominator) + "}"
        parts = [shown] if magnitude != 1 or not any(e) else []
        for name, i in zip(self.names, e):
            if i:
                base = _latex_name(name) if latex else name
                parts.append(base if i == 1 else f"{base}^{{{i}}}" if latex else f"{base}^{i}")
        return (" " if latex else "*").join(parts)

    def _text(self, latex: bool) -> str:
        out = ""
        for k, (e, c) in enumerate(self.terms()):
            if k:
                out += " - " if c < 0 else " + "
            elif c < 0:
                out += "-"
            out += self._monomial(e, c, latex)
        return out or "0"

    def __str__(self) -> str:
        return self._text(latex=False)

    def _repr_latex_(self) -> str:
        return "$" + self._text(latex=True) + "$"

    def __repr__(self) -> str:
        terms = ", ".join(f"{e!r}: {decimal(c) if isinstance(c, int) else repr(c)}" for e, c in self.items())
        prime = "" if self.prime is None else f", prime={self.prime}"
        return f"Polynomial({{{terms}}}, symbols={self.symbols!r}{prime})"

    def to_sympy(self) -> Any:
        """The polynomial as a SymPy expression (needs SymPy)."""
        import sympy

        gens = [s if isinstance(s, sympy.Symbol) else sympy.Symbol(s) for s in self.symbols]
        exact = {e: sympy.Rational(c.numerator, c.denominator) if isinstance(c, Fraction) else c for e, c in self.items()}
        return sympy.Poly.from_dict(exact, *gens).as_expr()
