/*
 * Moves integers of any size between Python and GMP as base-16 text, passing on the Python
 * exception when a conversion fails.
 */
#include "integers.hpp"

#include <string>

namespace py = pybind11;

namespace moddet::python {

mpz_class to_mpz(py::handle integer) {
  // "-0x1f" or "0x1f".
  const py::str hex = py::reinterpret_steal<py::str>(PyNumber_ToBase(integer.ptr(), 16));
  if (!hex) throw py::error_already_set();
  const std::string text = hex;
  // The base is given explicitly, so the prefix is cut off: -31 arrives as "-0x1f", is read as 1f
  // and negated.
  const bool negative = text[0] == '-';
  mpz_class z(text.substr(negative ? 3 : 2), 16);
  return negative ? mpz_class(-z) : z;
}

std::string decimal(py::handle integer) { return to_mpz(integer).get_str(10); }

py::int_ to_python(const mpz_class &z) {
  const std::string hex = z.get_str(16);
  PyObject *value = PyLong_FromString(hex.c_str(), nullptr, 16);
  if (!value) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(value);
}

}  // namespace moddet::python
