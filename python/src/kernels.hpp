// The library's kernels behind checks: every precondition that the library
// leaves to its caller, or that would reach one of its fatal paths, raises a
// Python exception here instead. The values are checked here alone: the
// package converts types and shapes and passes any int on (a prime, a
// residue), so that a negative or huge one is refused with its message.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solve/base/limits.hpp"

namespace moddet::python {

using u64 = std::uint64_t;

// Deterministic for every n < 2^64: the program's own test.
bool is_prime(u64 n);
// p as a word; ValueError unless it is a prime below 2^63.
u64 checked_prime(const pybind11::int_ &p);
// The largest order of a dense matrix, the program's: n * n words indexed by a 32-bit int.
inline constexpr int kMaxDenseOrder = solve::kMaxDenseOrder;
// The largest Toeplitz order: its 4n + 4 work words stay within 2 GiB.
inline constexpr int kMaxToeplitzOrder = 1 << 26;

// det64s on the n * n row-major list a of ints (n * n == len(a)).
u64 det_mod(const pybind11::list &a, std::int64_t n, const pybind11::int_ &p);
// det64s on a copy of a square two-dimensional buffer of native uint64 words.
u64 det_mod_buffer(const pybind11::buffer &b, const pybind11::int_ &p);
// The determinant of the symmetric Toeplitz matrix of the list of ints t
// (order len(t)), 1 for the empty matrix.
u64 toeplitz_det_mod(const pybind11::list &t, const pybind11::int_ &p);
// The coefficients c_0..c_d of the polynomial of degree d < n through the n
// points (xs[i], ys[i]), lists of ints; empty for the zero polynomial.
std::vector<u64> interpolate(const pybind11::list &xs, const pybind11::list &ys, const pybind11::int_ &p);

}  // namespace moddet::python
