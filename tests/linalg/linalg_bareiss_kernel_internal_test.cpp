// The AVX2 and IFMA pair updates of the Toeplitz recurrence against the scalar one and
// an independent 128-bit reference, on random and edge residues for every
// test prime, every length up to 40 at every start modulo 8 and some long
// ones; a step of the two sequences against the mirrored row it stands for;
// then the whole determinant and every leading minor with each kernel forced,
// against each other and the dense method.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linalg/bareiss_kernels.hpp"
#include "moddet.h"
#include "support/kernels.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/unit_tests.hpp"
#include "support/words.hpp"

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
Vec residues(Rng &rng, std::size_t len, std::uint64_t p, bool edgy) {
  Vec v(len);
  for (auto &x : v) x = edgy ? rng.edgy(p) : rng.below(p);
  return v;
}

std::uint64_t multiplier(Rng &rng, std::uint64_t p) {
  switch (rng.below(4)) {
    case 0: return p - 1;
    case 1: return rng.edgy(p);
    default: return rng.below(p);
  }
}

// The pair update over [lo, hi) by the definition, on copies of A and B.
void ref_pairs(Vec &A, Vec &B, std::size_t lo, std::size_t hi, std::uint64_t mu, std::uint64_t p) {
  const Vec a = A, b = B;
  for (std::size_t i = lo; i < hi; ++i) {
    A[i] = ref_update(a[i], b[i], mu, p);
    B[i + 1] = ref_update(b[i], a[i], mu, p);
  }
}

// The pair update over [lo, hi) of sequences of len words (B one longer), by
// each form, checked word for word against the definition: words outside
// A[lo..hi) and B[lo+1..hi] must stay as they were.
void check_pairs(Rng &rng, std::uint64_t seed, std::uint64_t p, std::size_t len, std::size_t lo,
                 std::size_t hi, std::uint64_t mu, bool edgy) {
  const Vec A0 = residues(rng, len, p, edgy), B0 = residues(rng, len + 1, p, edgy);
  Vec wa = A0, wb = B0;
  ref_pairs(wa, wb, lo, hi, mu, p);
  Vec sa = A0, sb = B0, va = A0, vb = B0;
  bareiss_pair_scalar(sa.data(), sb.data(), lo, hi, make_shoup(mu, make_recip1(p)), p);
  bareiss_pair_ifma(va.data(), vb.data(), lo, hi, make_ifma_factor(mu, p), p);
  ASSERT_EQ(sa, wa) << "scalar A seed=" << seed << " p=" << p << " mu=" << mu << " lo=" << lo << " hi=" << hi
                    << " A=" << show(A0) << " B=" << show(B0);
  ASSERT_EQ(sb, wb) << "scalar B seed=" << seed << " p=" << p << " mu=" << mu << " lo=" << lo << " hi=" << hi
                    << " A=" << show(A0) << " B=" << show(B0);
  ASSERT_EQ(va, wa) << "ifma A seed=" << seed << " p=" << p << " mu=" << mu << " lo=" << lo << " hi=" << hi
                    << " A=" << show(A0) << " B=" << show(B0);
  ASSERT_EQ(vb, wb) << "ifma B seed=" << seed << " p=" << p << " mu=" << mu << " lo=" << lo << " hi=" << hi
                    << " A=" << show(A0) << " B=" << show(B0);
}

// Lengths 0..40 at every start modulo 8 (the masked tail at every size), and
// long ones.
MODDET_VECTOR_TEST(LinalgBareissKernel, PairsMatchScalarAndReference) {
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3a);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (std::size_t count = 0; count <= 40; ++count)
      for (std::size_t lo = 0; lo < 8; ++lo)
        check_pairs(rng, seed, p, lo + count + rng.below(3), lo, lo + count, multiplier(rng, p),
                    rng.below(2) == 0);
    for (std::size_t count : {257u, 1000u, 4099u}) {
      const std::size_t lo = rng.below(8);
      check_pairs(rng, seed, p, lo + count, lo, lo + count, multiplier(rng, p), false);
    }
  }
}

// Step k on the two sequences is step k on the mirrored row: from a row R of
// 2n+1 residues, S[m] = R[m] - mu R[2n + k - m] on m = k..n and n+k+1..2n,
// and the sequences of step k+1 read off S.
TEST(LinalgBareissKernel, PairsAreTheMirroredRowUpdate) {
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3d);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{3}, std::uint64_t{1000003}, kP63}) {
    for (std::size_t n : {2u, 3u, 9u, 17u, 40u}) {
      for (std::size_t k = 1; k < n; ++k) {
        const Vec R = residues(rng, 2 * n + 1, p, rng.below(2) == 0);
        const std::uint64_t mu = multiplier(rng, p);
        Vec S = R;
        for (std::size_t m = k; m <= n; ++m) S[m] = ref_update(R[m], R[2 * n + k - m], mu, p);
        for (std::size_t m = n + k + 1; m <= 2 * n; ++m) S[m] = ref_update(R[m], R[2 * n + k - m], mu, p);
        Vec A(n + 2, 0), B(n + 2, 0);
        for (std::size_t i = k; i <= n; ++i) {
          A[i] = R[i];
          B[i] = R[2 * n + k - i];
        }
        for (Kernel kern : moddet_test::kernels()) {
          Vec a = A, b = B;
          if (kern == Kernel::Scalar)
            bareiss_pair_scalar(a.data(), b.data(), k, n + 1, make_shoup(mu, make_recip1(p)), p);
          else if (kern == Kernel::Avx2)
            bareiss_pair_avx2(a.data(), b.data(), k, n + 1, make_shoup(mu, make_recip1(p)), p);
          else
            bareiss_pair_ifma(a.data(), b.data(), k, n + 1, make_ifma_factor(mu, p), p);
          for (std::size_t i = k + 1; i <= n; ++i) {
            ASSERT_EQ(a[i], S[i]) << "seed=" << seed << " p=" << p << " n=" << n << " k=" << k << " i=" << i;
            ASSERT_EQ(b[i], S[2 * n + k + 1 - i])
                << "seed=" << seed << " p=" << p << " n=" << n << " k=" << k << " i=" << i;
          }
        }
      }
    }
  }
}

// The extremes of the split and the quotient: x and mu at p-1, powers of two
// around the 52-bit limb boundary, for primes near 2^63 and small ones.
MODDET_VECTOR_TEST(LinalgBareissKernel, EdgeValuesAtLimbBoundaries) {
  const std::uint64_t primes[] = {2,
                                  3,
                                  5,
                                  (1ull << 52) - 47,
                                  (1ull << 52) + 21,
                                  (1ull << 61) - 1,
                                  kP63,
                                  9223372036854775643ull /* another prime below 2^63 */};
  for (std::uint64_t p : primes) {
    Vec vals = {0, 1, 2, p - 1, p - 2, p / 2, p / 2 + 1, p / 3};
    for (int b : {11, 51, 52, 53, 62})
      for (std::uint64_t d : {0ull, 1ull}) {
        const std::uint64_t v = (1ull << b) - d;
        if (v < p) vals.push_back(v);
        if ((1ull << b) + 1 < p) vals.push_back((1ull << b) + 1);
      }
    for (auto &v : vals) v %= p;
    // Every (a, b) pair at one position, for every mu among the values.
    const std::size_t w = vals.size(), len = w * w;
    Vec A(len), B(len + 1, 0);
    for (std::size_t i = 0; i < w; ++i)
      for (std::size_t j = 0; j < w; ++j) {
        A[i * w + j] = vals[j];
        B[i * w + j] = vals[i];
      }
    for (std::uint64_t mu : vals) {
      Vec wa = A, wb = B, sa = A, sb = B, va = A, vb = B;
      ref_pairs(wa, wb, 0, len, mu, p);
      bareiss_pair_scalar(sa.data(), sb.data(), 0, len, make_shoup(mu, make_recip1(p)), p);
      bareiss_pair_ifma(va.data(), vb.data(), 0, len, make_ifma_factor(mu, p), p);
      ASSERT_EQ(sa, wa) << "scalar A p=" << p << " mu=" << mu;
      ASSERT_EQ(sb, wb) << "scalar B p=" << p << " mu=" << mu;
      ASSERT_EQ(va, wa) << "ifma A p=" << p << " mu=" << mu;
      ASSERT_EQ(vb, wb) << "ifma B p=" << p << " mu=" << mu;
    }
  }
}

// A whole step: the pair update as the scalar form gives it, and the
// interleaved inverse of the pivot checked by its product (a * inv = 1 mod p),
// at every k of orders up to 40 and a long one; then the stepwise Euclid alone
// on edge values, where it must agree with a product check too.
MODDET_VECTOR_TEST(LinalgBareissKernel, StepWithInverseMatchesScalar) {
  const std::uint64_t seed = moddet_test::test_seed(0xb1f3c);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    const RECIP rc = make_recip1(p);
    for (std::size_t n : {2u, 3u, 8u, 9u, 16u, 17u, 23u, 33u, 40u, 300u}) {
      for (std::size_t k = 1; k < n; ++k) {
        const bool edgy = rng.below(2) == 0;
        const Vec A = residues(rng, n + 2, p, edgy), B = residues(rng, n + 2, p, edgy);
        const std::uint64_t mu = multiplier(rng, p);
        const std::uint64_t d = ref_update(A[n], B[n], mu, p);
        if (d == 0) continue;
        Vec ra = A, rb = B, va = A, vb = B;
        bareiss_pair_scalar(ra.data(), rb.data(), k, n + 1, make_shoup(mu, rc), p);
        const std::uint64_t inv =
            bareiss_step_ifma(va.data(), vb.data(), n, k, make_ifma_factor(mu, p), p, d);
        ASSERT_EQ(va, ra) << "seed=" << seed << " p=" << p << " n=" << n << " k=" << k;
        ASSERT_EQ(vb, rb) << "seed=" << seed << " p=" << p << " n=" << n << " k=" << k;
        ASSERT_EQ(ra[n], d);
        ASSERT_LT(inv, p);
        ASSERT_EQ(mulm(inv, d, p), 1 % p) << "seed=" << seed << " p=" << p << " d=" << d << " inv=" << inv;
      }
    }
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t a = 1 + rng.edgy(p - 1);
      InvSteps steps(a, p);
      for (int s = static_cast<int>(rng.below(5)); s > 0; --s) steps.step();
      const std::uint64_t inv = steps.result(p);
      ASSERT_EQ(mulm(inv, a, p), 1 % p) << "p=" << p << " a=" << a << " inv=" << inv;
    }
  }
}

// The whole determinant: the same value with either kernel forced, the
// automatic choice, and the dense method, including vectors that reach the
// fallback (a palindromic prefix vanishes a minor) and long orders.
// The AVX2 pair update against the definition, and its step with the
// interleaved inverse against the scalar form, on primes on both sides of its
// switch from floating-point to limb reduction at 2^50 and of the 32-bit limb
// boundary, every length up to 40 from several starts (whole blocks of 4 and 8
// and every scalar tail), and a long one.
MODDET_AVX2_TEST(LinalgBareissKernel, Avx2PairAndStepMatchTheReference) {
  const std::uint64_t seed = moddet_test::test_seed(0xa2b1);
  Rng rng(seed);
  std::vector<std::uint64_t> primes(std::begin(kPrimes), std::end(kPrimes));
  for (std::uint64_t p : {(1ull << 32) - 5, (1ull << 32) + 15, (1ull << 50) - 27, (1ull << 50) + 55})
    primes.push_back(p);
  for (std::uint64_t p : primes) {
    const RECIP rc = make_recip1(p);
    for (std::size_t len : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 40u, 333u})
      for (std::size_t lo : {0u, 1u, 3u}) {
        const bool edgy = rng.below(2) == 0;
        const Vec A = residues(rng, lo + len + 2, p, edgy), B = residues(rng, lo + len + 2, p, edgy);
        const std::uint64_t mu = multiplier(rng, p);
        Vec wa = A, wb = B, va = A, vb = B;
        ref_pairs(wa, wb, lo, lo + len, mu, p);
        bareiss_pair_avx2(va.data(), vb.data(), lo, lo + len, make_shoup(mu, rc), p);
        ASSERT_EQ(va, wa) << "A seed=" << seed << " p=" << p << " lo=" << lo << " len=" << len;
        ASSERT_EQ(vb, wb) << "B seed=" << seed << " p=" << p << " lo=" << lo << " len=" << len;
        // The step: k = lo + 1 up to n = lo + len, with the pivot's inverse.
        const std::size_t k = lo + 1, n = lo + len;
        if (len < 2) continue;
        const std::uint64_t d = ref_update(A[n], B[n], mu, p);
        if (d == 0) continue;
        Vec sa = A, sb = B, ta = A, tb = B;
        bareiss_pair_scalar(sa.data(), sb.data(), k, n + 1, make_shoup(mu, rc), p);
        const std::uint64_t inv = bareiss_step_avx2(ta.data(), tb.data(), n, k, make_shoup(mu, rc), p, d);
        ASSERT_EQ(ta, sa) << "step seed=" << seed << " p=" << p << " n=" << n << " k=" << k;
        ASSERT_EQ(tb, sb) << "step seed=" << seed << " p=" << p << " n=" << n << " k=" << k;
        ASSERT_EQ(mulm(inv, d, p), 1 % p) << "seed=" << seed << " p=" << p << " d=" << d;
      }
  }
}

TEST(LinalgBareissKernel, DeterminantSameWithEitherKernel) {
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
        Vec W(order * order);
        const std::uint64_t d = tdet64s(t.data(), static_cast<int>(order), p, W.data());
        for (Kernel kern : moddet_test::kernels())
          ASSERT_EQ(det_bareiss_with(t.data(), n, p, kern), d)
              << moddet_test::name(kern) << " seed=" << seed << " p=" << p << " t=" << show(t);
        ASSERT_EQ(det_bareiss_with(t.data(), n, p, Kernel::Auto), d) << "seed=" << seed;
      }
    }
    for (int order : {300, 1025}) {
      const Vec t = residues(rng, static_cast<std::size_t>(order), p, false);
      const std::uint64_t s = det_bareiss_with(t.data(), order - 1, p, Kernel::Scalar);
      for (Kernel kern : moddet_test::kernels()) {
        if (kern == Kernel::Scalar) continue;
        ASSERT_EQ(det_bareiss_with(t.data(), order - 1, p, kern), s)
            << moddet_test::name(kern) << " seed=" << seed << " p=" << p << " order=" << order;
      }
      EXPECT_EQ(detBareissSymmetric(t.data(), order - 1, p), s);
    }
  }
}

// Every leading minor with either kernel (symmetric and general), also across restarts after a zero
// minor (a zero t[0], a generator made symmetric about a chosen step), at
// orders that the vector loop covers in full blocks and in masked tails.
TEST(LinalgBareissKernel, MinorsSameWithEitherKernel) {
  const std::uint64_t seed = moddet_test::test_seed(0x3a17);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int order : {1, 2, 9, 17, 64, 301}) {
      for (int aim = 0; aim < 3; ++aim) {
        Vec t = residues(rng, static_cast<std::size_t>(order), p, aim == 1);
        if (aim == 2) t[0] = 0;
        if (aim == 1 && order >= 3) {
          const std::size_t k = 1 + rng.below(static_cast<std::size_t>(order) - 2);
          for (std::size_t j = 0; j <= k / 2; ++j) t[k - j] = t[j];
        }
        Vec s(t.size()), v(t.size());
        minors_toeplitz_with(t.data(), order, p, Kernel::Scalar, s.data());
        for (Kernel kern : moddet_test::kernels()) {
          if (kern == Kernel::Scalar) continue;
          minors_toeplitz_with(t.data(), order, p, kern, v.data());
          ASSERT_EQ(s, v) << moddet_test::name(kern) << " seed=" << seed << " p=" << p << " t=" << show(t);
        }
        Vec W(t.size() * t.size());
        ASSERT_EQ(s.back(), tdet64s(t.data(), order, p, W.data())) << "seed=" << seed << " p=" << p;
        // The general form on the same matrix and on one with another row.
        Vec r = residues(rng, t.size(), p, aim == 1);
        r[0] = t[0];
        for (const Vec *row : {&t, &r}) {
          minors_general_toeplitz_with(t.data(), row->data(), order, p, Kernel::Scalar, s.data());
          for (Kernel kern : moddet_test::kernels()) {
            if (kern == Kernel::Scalar) continue;
            minors_general_toeplitz_with(t.data(), row->data(), order, p, kern, v.data());
            ASSERT_EQ(s, v) << moddet_test::name(kern) << " seed=" << seed << " p=" << p << " c=" << show(t)
                            << " r=" << show(*row);
          }
          ASSERT_EQ(s.back(), detToeplitz(t.data(), row->data(), order, p)) << "seed=" << seed;
        }
      }
    }
  }
}

}  // namespace
