// The library's kernels behind checks: every precondition that the library
// leaves to its caller, or that would reach one of its fatal paths, raises a
// Python exception here instead.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solve/limits.hpp"

namespace moddet::python {

using u64 = std::uint64_t;

// Deterministic for every n < 2^64: the program's own test.
bool is_prime(u64 n);
// Raises ValueError unless p is a prime below 2^63.
void check_prime(u64 p);
// The largest order of a dense matrix, the program's: n * n words indexed by a 32-bit int.
inline constexpr int kMaxDenseOrder = solve::kMaxDenseOrder;
// The largest Toeplitz order: its 4n + 4 work words stay within 2 GiB.
inline constexpr int kMaxToeplitzOrder = 1 << 26;

// det64s on the n * n row-major matrix a (a copy; n * n == a.size()).
u64 det_mod(std::vector<u64> a, std::int64_t n, u64 p);
// det64s on a copy of a square two-dimensional buffer of native uint64 words.
u64 det_mod_buffer(const pybind11::buffer &b, u64 p);
// The determinant of the symmetric Toeplitz matrix of t (order t.size()), 1 for
// the empty matrix.
u64 toeplitz_det_mod(const std::vector<u64> &t, u64 p);
// The coefficients c_0..c_d of the polynomial of degree d < n through the n
// points (xs[i], ys[i]); empty for the zero polynomial.
std::vector<u64> interpolate(const std::vector<u64> &xs, const std::vector<u64> &ys, u64 p);

}  // namespace moddet::python
