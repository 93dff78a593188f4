// Dense references for the structured determinants: the Hankel and general
// Toeplitz matrices written out by definition, and every leading minor of a
// dense matrix by det64s on each leading block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "moddet.h"
#include "support/words.hpp"

namespace moddet_test {

using Words = std::vector<std::uint64_t>;

// H[i][j] = h[i + j], row-major, order n; h has at least 2n - 1 words.
inline Words hankel_dense(const Words &h, std::size_t n) {
  Words M(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) M[i * n + j] = h[i + j];
  return M;
}

// T[i][j] = c[i - j] below the diagonal, r[j - i] on and above it.
inline Words toeplitz_dense(const Words &c, const Words &r, std::size_t n) {
  Words M(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) M[i * n + j] = i > j ? c[i - j] : r[j - i];
  return M;
}

// The leading k x k minor of the row-major order-n matrix M, by det64s.
inline std::uint64_t dense_minor(const Words &M, std::size_t n, std::size_t k, std::uint64_t p) {
  Words B(k * k + 1);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) B[i * k + j] = M[i * n + j];
  return det64s(B.data(), static_cast<int>(k), p);
}

// d[k-1] = the leading k x k minor for k = 1..n.
inline Words dense_minors(const Words &M, std::size_t n, std::uint64_t p) {
  Words d(n);
  for (std::size_t k = 1; k <= n; ++k) d[k - 1] = dense_minor(M, n, k, p);
  return d;
}

// Sets x (an entry that the leading order-j block holds exactly once, so that
// D(j) = a + b x) to make D(j) vanish, leaving the smaller minors alone;
// minor() gives D(j) for the current x. False when b = 0 and a != 0.
template <class Minor>
bool plant_affine_zero(std::uint64_t &x, std::uint64_t p, Minor minor) {
  x = 0;
  const std::uint64_t a = minor();
  x = 1;
  const std::uint64_t b = (minor() + p - a) % p;
  if (b == 0) {
    x = 0;
    return a == 0;
  }
  x = mulm((p - a) % p, invm(b, p), p);
  return true;
}

}  // namespace moddet_test
