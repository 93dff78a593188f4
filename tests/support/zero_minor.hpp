// Plants a vanishing leading minor in a symmetric Toeplitz generator, so that
// the recurrence meets a zero pivot at a chosen step. The minors come from the
// dense method tdet64s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "moddet.h"
#include "support/exact_det.hpp"

namespace moddet_test {

// det of the leading order-j block of the Toeplitz matrix of t.
inline std::uint64_t leading_minor(const std::vector<std::uint64_t> &t, std::size_t j, std::uint64_t p) {
  std::vector<std::uint64_t> W(j * j + 1);
  return tdet64s(t.data(), static_cast<int>(j), p, W.data());
}

// Sets t[j-1] so that the leading order-j minor vanishes (a zero pivot at
// step j-1), leaving the smaller minors alone. That minor is a quadratic in
// t[j-1], read off at 0, 1 and -1. Requires p = 3 mod 4 (square roots by one
// power), 1 <= j <= t.size(). Returns false when the quadratic has no root.
// minor(t, j, p) gives the minor; the dense one by default.
template <class Minor = decltype(&leading_minor)>
bool plant_zero_minor(std::vector<std::uint64_t> &t, std::size_t j, std::uint64_t p,
                      Minor minor = &leading_minor) {
  using namespace exact;
  auto at = [&](std::uint64_t x) {
    t[j - 1] = x;
    return minor(t, j, p);
  };
  const std::uint64_t c = at(0), s = at(1), m = at(p - 1);
  // D(x) = A x^2 + B x + c: s = A + B + c, m = A - B + c.
  const std::uint64_t inv2 = (p + 1) / 2;
  const std::uint64_t A = mulm(subm(subm((s + m) % p, c, p), c, p), inv2, p);
  const std::uint64_t B = mulm(subm(s, m, p), inv2, p);
  if (A == 0) {
    if (B == 0) {
      t[j - 1] = 0;
      return c == 0;
    }
    t[j - 1] = mulm(subm(0, c, p), invm(B, p), p);
    return true;
  }
  // x = (-B + sqrt(B^2 - 4Ac)) / 2A.
  const std::uint64_t disc = subm(mulm(B, B, p), mulm(4 % p, mulm(A, c, p), p), p);
  const std::uint64_t r = powm(disc, (p + 1) / 4, p);
  if (mulm(r, r, p) != disc) return false;
  t[j - 1] = mulm(subm(r, B, p), invm(mulm(2, A, p), p), p);
  return true;
}

}  // namespace moddet_test
