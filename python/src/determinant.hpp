// The program's whole run (parse, plan, threads, reconstruction, certificate)
// for a structured family's lists given as Python ints and polynomial entries
// as text, or a dense matrix.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace moddet::python {

// matrix: a family's name, as --matrix takes it. lists: the family's lists
// (one, or two for "toeplitz"), each of ints and str tokens, one entry each
// as the program reads them ("u", "-12", "x + 2*y"). Returns (names,
// outputs): the variables' names in byte order and per output (the
// determinant, or with minors the leading minor of each order from 1) a dict
// from exponent tuples (one exponent per variable) to the non-zero
// coefficients, residues in 0..prime-1 with a prime. interpolation: "auto"
// (the plan chooses), "dense" or "sparse", as --interpolation. Raises ValueError with the program's message on
// bad input and KeyboardInterrupt (or whatever a signal handler raises) when
// a signal arrives during the run. matrix, the number of lists, prime (None
// or an int) and threads (an int) are validated here, with the program's
// messages and limits.
pybind11::tuple solve(const std::string &matrix, const pybind11::list &lists, bool minors,
                      const pybind11::object &prime, bool early, const pybind11::int_ &threads,
                      const std::string &interpolation);

// {name: (list names)} of every family whose input is lists, the default first.
pybind11::dict families();

// A dense matrix in one of the program's forms (--matrix dense): (names,
// terms) of its determinant, the variables named as in the text.
pybind11::tuple dense_det(const std::string &text, const pybind11::object &prime, bool early,
                          const pybind11::int_ &threads, const std::string &interpolation);

// det(xI - A) of the order-n integer matrix A whose n*n values (Python ints,
// row by row) are given, by the characteristic polynomial modulo each prime
// (--charpoly): (names, outputs) as solve returns them, the name "x".
// Requires 1 <= order <= the largest dense order and n*n values.
pybind11::tuple dense_charpoly(const pybind11::list &values, int order, const pybind11::object &prime, bool early,
                               const pybind11::int_ &threads);

// The same for a matrix in one of the program's forms, its entries in at most
// one symbol: det(xI - A) in the symbols (the entries' own, then x, or t, z,
// lambda when the entries use x).
pybind11::tuple dense_charpoly_text(const std::string &text, const pybind11::object &prime, bool early,
                                    const pybind11::int_ &threads);

}  // namespace moddet::python
