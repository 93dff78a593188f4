// Python ints of any size to and from GMP integers, through hexadecimal text:
// CPython limits the length of decimal conversions (int_max_str_digits) but
// not of conversions to and from power-of-two bases.
#pragma once

#include <gmpxx.h>
#include <pybind11/pybind11.h>

#include <string>

namespace moddet::python {

// Requires an int (or an object with __index__).
mpz_class to_mpz(pybind11::handle integer);
pybind11::int_ to_python(const mpz_class &z);
// The decimal digits of an int of any size, without str()'s limit.
std::string decimal(pybind11::handle integer);

}  // namespace moddet::python
