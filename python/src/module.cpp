// The extension moddet._moddet; the package moddet checks types and wraps it.
#include <moddet.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "determinant.hpp"
#include "integers.hpp"
#include "kernels.hpp"
#include "solve/base/limits.hpp"

namespace py = pybind11;
namespace mp = moddet::python;

// The body runs at import. pybind11 translates what the bound functions throw: value_error and
// type_error become ValueError and TypeError, while runtime_error and logic_error become
// RuntimeError.
PYBIND11_MODULE(_moddet, m) {
  m.doc() = "moddet's kernels and determinant; use the package moddet, which checks types";
  m.attr("version") = moddet_version();
  m.attr("max_dense_order") = mp::kMaxDenseOrder;
  m.attr("max_toeplitz_order") = mp::kMaxToeplitzOrder;
  m.attr("max_order") = moddet::solve::kMaxOrder;  // of toeplitz_det's generator
  m.attr("max_threads") = moddet::solve::kMaxThreads;
  // mp::decimal takes a bare handle; the lambda's py::int_ parameter makes pybind11 refuse other
  // types with a TypeError.
  m.def("decimal", [](const py::int_ &n) { return mp::decimal(n); }, py::arg("n"),
        "The decimal digits of the int n, of any size.");
  // The argument is converted to a 64-bit word on the way in, so a negative or larger int raises
  // TypeError and does not reach the test.
  m.def("is_prime", &mp::is_prime, py::arg("n"), "Whether n < 2^64 is prime.");
  m.def("det_mod", &mp::det_mod, py::arg("a"), py::arg("n"), py::arg("p"),
        "det64s on a copy of the n*n row-major list a of residues modulo the prime p.");
  m.def("det_mod_buffer", &mp::det_mod_buffer, py::arg("a"), py::arg("p"),
        "det64s on a copy of a square uint64 buffer of residues modulo the prime p.");
  m.def("toeplitz_det_mod", &mp::toeplitz_det_mod, py::arg("t"), py::arg("p"),
        "The symmetric Toeplitz determinant of t modulo the prime p.");
  // The returned vector becomes a Python list through pybind11/stl.h.
  m.def("interpolate", &mp::interpolate, py::arg("xs"), py::arg("ys"), py::arg("p"),
        "Coefficients c_0..c_d of the interpolating polynomial modulo p; [] for zero.");
  m.def("solve", &mp::solve, py::arg("matrix"), py::arg("lists"), py::arg("minors"), py::arg("prime"),
        py::arg("early"), py::arg("threads"), py::arg("interpolation") = "auto",
        "(symbols, [{exponents: coefficient}] per output) of the family's determinant or leading minors.");
  // Built once at import and stored as a dict, not a function: callers share one object, and an
  // exception here makes the import fail.
  m.attr("families") = mp::families();
  m.def("dense_det", &mp::dense_det, py::arg("text"), py::arg("prime"), py::arg("early"), py::arg("threads"),
        py::arg("interpolation") = "auto",
        "(variables, {exponents: coefficient}) of the determinant of a dense matrix in the program's forms.");
  // There is no interpolation argument here or in dense_charpoly_text: both pass "auto" to the
  // run.
  m.def("dense_charpoly", &mp::dense_charpoly, py::arg("values"), py::arg("order"), py::arg("prime"),
        py::arg("early"), py::arg("threads"),
        "(('x',), [{(k,): c_k}]) of det(xI - A) for the order-n integer matrix A of n*n values, row by row.");
  m.def("dense_charpoly_text", &mp::dense_charpoly_text, py::arg("text"), py::arg("prime"), py::arg("early"),
        py::arg("threads"),
        "(names, [{exponents: coefficient}]) of det(xI - A) for a dense matrix in the program's forms.");
}
