// The IFMA range of the Toeplitz recurrence against the scalar range and an
// independent 128-bit reference, on random and edge residues for every test
// prime, every length up to 40 and some long ones, both ranges of a step and
// every position of the mirror; then the whole determinant with each kernel
// forced, against each other and the dense method.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linalg/bareiss_kernels.hpp"
#include "moddet.h"
#include "support/rng.hpp"
#include "support/words.hpp"
#include "support/show.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;
using namespace moddet::detail;
using moddet_test::mulm;
using moddet_test::subm;

std::uint64_t ref_update(std::uint64_t r, std::uint64_t x, std::uint64_t mu, std::uint64_t p) {
  return subm(r, mulm(x, mu, p), p);
}

// Residues for the rows: edge-heavy for some rows, uniform for others.
Vec residues(Rng& rng, std::size_t len, std::uint64_t p, bool edgy) {
  Vec v(len);
  for (auto& x : v) x = edgy ? rng.edgy(p) : rng.below(p);
  return v;
}

std::uint64_t multiplier(Rng& rng, std::uint64_t p) {
  switch (rng.below(4)) {
    case 0: return p - 1;
    case 1: return rng.edgy(p);
    default: return rng.below(p);
  }
}

#define REQUIRE_IFMA() \
  if (!cpu_has_ifma()) GTEST_SKIP() << "no AVX-512 IFMA on this processor"

// One range [lo, hi) with the given mirror on a row of len words, checked
// word for word; S outside the range must stay untouched.
void check_range(Rng& rng, std::uint64_t seed, std::uint64_t p, std::size_t len, std::size_t lo,
                 std::size_t hi, std::size_t mirror, std::uint64_t mu, bool edgy) {
  const Vec R = residues(rng, len, p, edgy);
  const RECIP rc = make_recip1(p);
  const Shoup sh = make_shoup(mu, rc);
  const IfmaFactor f = make_ifma_factor(mu, p);
  const std::uint64_t sentinel = 0xdeadbeefcafef00dull;
  Vec s_scalar(len, sentinel), s_ifma(len, sentinel);
  bareiss_range_scalar(s_scalar.data(), R.data(), lo, hi, mirror, sh, p);
  bareiss_range_ifma(s_ifma.data(), R.data(), lo, hi, mirror, f, p);
  for (std::size_t m = 0; m < len; ++m) {
    const bool inside = m >= lo && m < hi;
    const std::uint64_t want = inside ? ref_update(R[m], R[mirror - m], mu, p) : sentinel;
    ASSERT_EQ(s_scalar[m], want) << "scalar seed=" << seed << " p=" << p << " mu=" << mu
                                 << " lo=" << lo << " hi=" << hi << " mirror=" << mirror
                                 << " m=" << m << " R=" << show(R);
    ASSERT_EQ(s_ifma[m], want) << "ifma seed=" << seed << " p=" << p << " mu=" << mu
                               << " lo=" << lo << " hi=" << hi << " mirror=" << mirror
                               << " m=" << m << " R=" << show(R);
  }
}

// The two ranges of step k of an order-(n+1) recurrence, for every k, and
// ranges at every offset of the mirror against an 8-word block.
TEST(LinalgBareissKernel, RangesMatchScalarAndReference) {
  REQUIRE_IFMA();
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3a);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (std::size_t n = 1; n <= 40; ++n) {
      const std::size_t len = 2 * n + 1;
      for (std::size_t k = 1; k < n; ++k) {
        const std::uint64_t mu = multiplier(rng, p);
        const bool edgy = rng.below(2) == 0;
        check_range(rng, seed, p, len, k, n + 1, 2 * n + k, mu, edgy);
        check_range(rng, seed, p, len, n + k + 1, 2 * n + 1, 2 * n + k, mu, edgy);
      }
    }
    // Lengths 0..40 at every start and every mirror offset modulo 8.
    for (std::size_t count = 0; count <= 40; ++count)
      for (std::size_t lo = 0; lo < 8; ++lo)
        for (std::size_t off = 0; off < 8; ++off) {
          const std::size_t hi = lo + count, mirror = hi + off;  // reads R[off+1 .. mirror-lo]
          check_range(rng, seed, p, mirror + 1, lo, hi, mirror, multiplier(rng, p),
                      rng.below(2) == 0);
        }
    for (std::size_t count : {257u, 1000u, 4099u}) {
      const std::size_t lo = rng.below(8), hi = lo + count, mirror = hi + rng.below(9);
      check_range(rng, seed, p, mirror + 1, lo, hi, mirror, multiplier(rng, p), false);
    }
  }
}

// The extremes of the split and the quotient: x and mu at p-1, powers of two
// around the 52-bit limb boundary, for primes near 2^63 and small ones.
TEST(LinalgBareissKernel, EdgeValuesAtLimbBoundaries) {
  REQUIRE_IFMA();
  const std::uint64_t primes[] = {2,           3,          5,          (1ull << 52) - 47,
                                  (1ull << 52) + 21, (1ull << 61) - 1, kP63,
                                  9223372036854775643ull /* another prime below 2^63 */};
  for (std::uint64_t p : primes) {
    Vec vals = {0, 1, 2, p - 1, p - 2, p / 2, p / 2 + 1, p / 3};
    for (int b : {11, 51, 52, 53, 62})
      for (std::uint64_t d : {0ull, 1ull}) {
        const std::uint64_t v = (1ull << b) - d;
        if (v < p) vals.push_back(v);
        if ((1ull << b) + 1 < p) vals.push_back((1ull << b) + 1);
      }
    for (auto& v : vals) v %= p;
    // Every (x, r) pair in one row, for every mu among the values.
    const std::size_t w = vals.size(), len = w * w;
    Vec R(2 * len);
    for (std::size_t i = 0; i < w; ++i)
      for (std::size_t j = 0; j < w; ++j) {
        R[i * w + j] = vals[j];                  // the r operand at m
        R[2 * len - 1 - (i * w + j)] = vals[i];  // the x operand at mirror - m
      }
    for (std::uint64_t mu : vals) {
      const Shoup sh = make_shoup(mu, make_recip1(p));
      const IfmaFactor f = make_ifma_factor(mu, p);
      Vec s1(2 * len), s2(2 * len);
      bareiss_range_scalar(s1.data(), R.data(), 0, len, 2 * len - 1, sh, p);
      bareiss_range_ifma(s2.data(), R.data(), 0, len, 2 * len - 1, f, p);
      for (std::size_t m = 0; m < len; ++m) {
        const std::uint64_t want = ref_update(R[m], R[2 * len - 1 - m], mu, p);
        ASSERT_EQ(s1[m], want) << "scalar p=" << p << " mu=" << mu << " x=" << R[2 * len - 1 - m]
                               << " r=" << R[m];
        ASSERT_EQ(s2[m], want) << "ifma p=" << p << " mu=" << mu << " x=" << R[2 * len - 1 - m]
                               << " r=" << R[m];
      }
    }
  }
}

// A whole step: both ranges as the scalar ranges give them, and the
// interleaved inverse of the pivot checked by its product (a * inv = 1 mod p),
// at every k of orders up to 40 and a long one; then the stepwise Euclid alone
// on edge values, where it must agree with a product check too.
TEST(LinalgBareissKernel, StepWithInverseMatchesScalar) {
  REQUIRE_IFMA();
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3c);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    const RECIP rc = make_recip1(p);
    for (std::size_t n : {2u, 3u, 8u, 9u, 16u, 17u, 23u, 33u, 40u, 300u}) {
      const std::size_t len = 2 * n + 1;
      for (std::size_t k = 1; k < n; ++k) {
        const Vec R = residues(rng, len, p, rng.below(2) == 0);
        const std::uint64_t mu = multiplier(rng, p);
        const std::uint64_t d = ref_update(R[n], R[n + k], mu, p);
        if (d == 0) continue;
        Vec s_ref(len, 0), s_ifma(len, 0);
        bareiss_range_scalar(s_ref.data(), R.data(), k, n + 1, 2 * n + k, make_shoup(mu, rc), p);
        bareiss_range_scalar(s_ref.data(), R.data(), n + k + 1, 2 * n + 1, 2 * n + k,
                             make_shoup(mu, rc), p);
        const std::uint64_t inv =
            bareiss_step_ifma(s_ifma.data(), R.data(), n, k, make_ifma_factor(mu, p), p, d);
        ASSERT_EQ(s_ifma, s_ref) << "seed=" << seed << " p=" << p << " n=" << n << " k=" << k;
        ASSERT_EQ(s_ref[n], d);
        ASSERT_LT(inv, p);
        ASSERT_EQ(mulm(inv, d, p), 1 % p)
            << "seed=" << seed << " p=" << p << " d=" << d << " inv=" << inv;
      }
    }
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t a = 1 + rng.edgy(p - 1);
      InvSteps steps(a, p);
      for (int s = static_cast<int>(rng.below(5)); s > 0; --s) steps.step();
      const std::uint64_t inv = steps.result(p);
      ASSERT_EQ(mulm(inv, a, p), 1 % p)
          << "p=" << p << " a=" << a << " inv=" << inv;
    }
  }
}

// The whole determinant: the same value with either kernel forced, the
// automatic choice, and the dense method, including vectors that reach the
// fallback (a palindromic prefix vanishes a minor) and long orders.
TEST(LinalgBareissKernel, DeterminantSameWithEitherKernel) {
  REQUIRE_IFMA();
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3b);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (std::size_t order = 1; order <= 48; ++order) {
      for (int aim = 0; aim < 3; ++aim) {
        Vec t = residues(rng, order, p, aim == 1);
        if (aim == 2 && order >= 3) {
          const std::size_t k = 1 + rng.below(order - 2);
          for (std::size_t j = 0; j <= k / 2; ++j) t[k - j] = t[j];
        }
        const int n = static_cast<int>(order) - 1;
        const std::uint64_t s = det_bareiss_with(t.data(), n, p, Kernel::Scalar);
        const std::uint64_t v = det_bareiss_with(t.data(), n, p, Kernel::Vector);
        Vec W(order * order);
        const std::uint64_t d = tdet64s(t.data(), static_cast<int>(order), p, W.data());
        ASSERT_EQ(s, d) << "seed=" << seed << " p=" << p << " t=" << show(t);
        ASSERT_EQ(v, d) << "seed=" << seed << " p=" << p << " t=" << show(t);
        ASSERT_EQ(det_bareiss_with(t.data(), n, p, Kernel::Auto), d) << "seed=" << seed;
      }
    }
    for (int order : {300, 1025}) {
      const Vec t = residues(rng, static_cast<std::size_t>(order), p, false);
      const std::uint64_t s = det_bareiss_with(t.data(), order - 1, p, Kernel::Scalar);
      const std::uint64_t v = det_bareiss_with(t.data(), order - 1, p, Kernel::Vector);
      ASSERT_EQ(s, v) << "seed=" << seed << " p=" << p << " order=" << order;
      EXPECT_EQ(detBareissSymmetric(t.data(), order - 1, p), s);
    }
  }
}

}  // namespace
