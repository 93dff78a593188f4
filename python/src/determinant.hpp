// The program's whole run (parse, plan, threads, reconstruction, certificate)
// for a generator given as Python ints and symbol names, or a dense matrix.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace moddet::python {

// entries: ints and str tokens as the program reads them ("u", "w", "-12").
// Returns (names, terms): the symbols' names in order (a tuple of 0 to 2) and a
// dict from exponent tuples (one exponent per symbol) to the non-zero
// coefficients, residues in 0..prime-1 with a prime. Raises ValueError with
// the program's message on bad input and KeyboardInterrupt (or whatever a
// signal handler raises) when a signal arrives during the run.
pybind11::tuple toeplitz_det(const pybind11::list &entries, std::optional<std::uint64_t> prime, bool early,
                             int threads);

// A dense matrix in one of the program's forms (--matrix dense); the result
// as toeplitz_det's, the variables named as in the text.
pybind11::tuple dense_det(const std::string &text, std::optional<std::uint64_t> prime, bool early,
                          int threads);

}  // namespace moddet::python
