// Reference evaluation and inputs for the interpolation tests, independent of
// the library: Horner in 128-bit arithmetic and distinct points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "support/rng.hpp"
#include "support/words.hpp"

namespace moddet_test::poly {

using moddet_test::u128;
using Vec = std::vector<std::uint64_t>;

// sum c[k] x^k mod p, by Horner.
inline std::uint64_t ref_eval(const Vec &c, std::uint64_t x, std::uint64_t p) {
  u128 v = 0;
  for (std::size_t k = c.size(); k-- > 0;) v = (v * x + c[k]) % p;
  return static_cast<std::uint64_t>(v);
}

// sum c[i + j*(nx+1)] u^i w^j mod p, by Horner in both variables.
inline std::uint64_t ref_eval2(const Vec &c, std::int64_t nx, std::int64_t ny, std::uint64_t u,
                               std::uint64_t w, std::uint64_t p) {
  u128 acc = 0;
  for (std::int64_t j = ny; j >= 0; --j) {
    u128 row = 0;
    for (std::int64_t i = nx; i >= 0; --i) row = (row * u + c[i + j * (nx + 1)]) % p;
    acc = (acc * w + row) % p;
  }
  return static_cast<std::uint64_t>(acc);
}

// a * b mod p, schoolbook in 128 bits; a and b not empty.
inline Vec ref_mul(const Vec &a, const Vec &b, std::uint64_t p) {
  Vec c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      c[i + j] = static_cast<std::uint64_t>((c[i + j] + static_cast<u128>(a[i]) * b[j]) % p);
  return c;
}

// n distinct residues below p (n <= p), biased to the edges (0, 1, p - 1, ...).
inline Vec distinct_points(Rng &rng, std::size_t n, std::uint64_t p) {
  std::set<std::uint64_t> seen;
  Vec x;
  while (x.size() < n) {
    std::uint64_t v = rng.edgy(p);
    if (seen.insert(v).second) x.push_back(v);
  }
  return x;
}

}  // namespace moddet_test::poly
