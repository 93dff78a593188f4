// The program's whole run (parse, plan, threads, reconstruction, certificate)
// for a generator given as Python ints and symbol names, or a dense matrix.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace moddet::python {

// entries: ints and str tokens as the program reads them ("u", "w", "-12").
// Returns (names, terms): the symbols' names in order (a tuple of 0 to 2) and a
// dict from exponent tuples (one exponent per symbol) to the non-zero
// coefficients, residues in 0..prime-1 with a prime. Raises ValueError with
// the program's message on bad input and KeyboardInterrupt (or whatever a
// signal handler raises) when a signal arrives during the run.
// prime (None or an int) and threads (an int) are validated here, with the
// program's messages and limits.
pybind11::tuple toeplitz_det(const pybind11::list &entries, const pybind11::object &prime, bool early,
                             const pybind11::int_ &threads);

// A dense matrix in one of the program's forms (--matrix dense); the result
// as toeplitz_det's, the variables named as in the text.
pybind11::tuple dense_det(const std::string &text, const pybind11::object &prime, bool early,
                          const pybind11::int_ &threads);

}  // namespace moddet::python
