// The batched recurrence, lane by lane against detBareissSymmetric, with each
// kernel forced (the scalar form runs here even where the vector form is the
// default) and each path (all lanes together, one at a time, and the choice
// by order): batch tails, tiny primes, zero pivots planted in one lane at
// every step, lanes that start with a zero pivot; and the vector forms
// against the scalar forms and a 128-bit reference on edge residues, the
// vector factors against the quotient they stand for; the stop
// when the work rows cannot be had.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linalg/bareiss_batch.hpp"
#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/kernels.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/unit_tests.hpp"
#include "support/zero_minor.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;
using namespace moddet::detail;
using moddet_test::exact::invm;
using moddet_test::exact::mulm;
using moddet_test::exact::subm;
using moddet_test::exact::u128;

using moddet_test::kernels;
using moddet_test::name;

// Lane l of the interleaved batch.
Vec lane(const Vec &T, std::size_t k, std::size_t l) {
  Vec t(T.size() / k);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = T[i * k + l];
  return t;
}

const char *name(BatchPath path) {
  return path == BatchPath::Wide ? "wide" : path == BatchPath::Narrow ? "narrow" : "auto";
}

// Every lane of the batch T (order n+1, k lanes) with every kernel and path
// and through the exported entry, against detBareissSymmetric one lane at a
// time; nothing written past d[k - 1].
void check_batch(const Vec &T, int n, std::size_t k, std::uint64_t p, std::uint64_t seed) {
  Vec want(k);
  for (std::size_t l = 0; l < k; ++l) want[l] = detBareissSymmetric(lane(T, k, l).data(), n, p);
  auto compare = [&](const Vec &got, const char *form, const char *path) {
    for (std::size_t l = 0; l < k; ++l)
      ASSERT_EQ(got[l], want[l]) << form << " " << path << " seed=" << seed << " p=" << p << " n=" << n
                                 << " k=" << k << " lane " << l << " t=" << show(lane(T, k, l));
    ASSERT_EQ(got[k], ~0ull) << form << " " << path << " wrote past the last lane, k=" << k;
  };
  for (Kernel kern : kernels())
    for (BatchPath path : {BatchPath::Auto, BatchPath::Wide, BatchPath::Narrow}) {
      Vec got(k + 1, ~0ull);
      det_bareiss_batch_with(T.data(), n, static_cast<int>(k), p, got.data(), kern, path);
      compare(got, name(kern), name(path));
    }
  Vec got(k + 1, ~0ull);
  const Vec before = T;
  detBareissSymmetricBatch(T.data(), n, static_cast<int>(k), p, got.data());
  compare(got, "exported", "auto");
  ASSERT_EQ(T, before);
}

// Random and edge-biased lanes for every test prime (2 and 3 meet zero
// pivots in most lanes), every tail of the 8-lane vector, k = 1.
TEST(LinalgBareissBatch, LanesMatchOnePointAtATime) {
  const std::uint64_t seed = moddet_test::test_seed(0xba7c4);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes)
    for (int n : {0, 1, 2, 3, 8, 15, 33, 64})
      for (std::size_t k :
           {1u, 2u, 7u, 8u, 9u, 17u, 40u, static_cast<unsigned>(detBareissSymmetricBatchWidth(n))}) {
        Vec T((static_cast<std::size_t>(n) + 1) * k);
        const bool edgy = rng.below(2) == 0;
        for (auto &x : T) x = edgy ? rng.edgy(p) : rng.below(p);
        check_batch(T, n, k, p, seed);
      }
}

// One lane with a zero pivot planted at step j, for every j; the other lanes
// random; one lane alone, and 10 lanes (8 together and a tail of 2, which
// the choice by order runs one at a time). Also: every lane starting with
// t[0] = 0, and all-zero lanes.
TEST(LinalgBareissBatch, ZeroPivotInOneLane) {
  const std::uint64_t seed = moddet_test::test_seed(0x2e7091);
  Rng rng(seed);
  const int n = 23;
  const std::size_t order = n + 1;
  for (std::uint64_t p : {7ull, 2305843009213693951ull /* 2^61 - 1 */, 9223372036854775783ull})
    for (std::size_t k : {1u, 10u}) {
      for (std::size_t j = 1; j <= order; ++j) {
        Vec T(order * k);
        for (auto &x : T) x = rng.below(p);
        const std::size_t hit = j % k;
        Vec t = lane(T, k, hit);
        while (!moddet_test::plant_zero_minor(t, j, p)) t[0] = rng.below(p);
        for (std::size_t i = 0; i < order; ++i) T[i * k + hit] = t[i];
        ASSERT_EQ(moddet_test::leading_minor(t, j, p), 0u);
        check_batch(T, n, k, p, seed);
      }
      Vec first_zero(order * k), zeros(order * k, 0);
      for (auto &x : first_zero) x = rng.below(p);
      for (std::size_t l = 0; l < k; ++l) first_zero[l] = 0;
      check_batch(first_zero, n, k, p, seed);
      check_batch(zeros, n, k, p, seed);
    }
}

// Lanes with t[0] = 0 among ordinary ones, which the batch starts at step 3
// when t[1] != 0: with t[1] = 0 too, with step 3's pivot zero (t[2] = 0, and
// every lane mod 2), with a zero pivot planted at a later step j, and at the
// smallest orders around the jump's bound; 8 lanes and a tail of 5.
TEST(LinalgBareissBatch, LanesThatStartAtStepThree) {
  const std::uint64_t seed = moddet_test::test_seed(0x57e93);
  Rng rng(seed);
  enum Kind { Plain, T1Zero, T2Zero, LaterZero };
  for (std::uint64_t p : {2ull, 3ull, 7ull, 2305843009213693951ull, 9223372036854775783ull})
    for (int n : {2, 3, 4, 9, 40})
      for (std::size_t k : {8u, 13u}) {
        const std::size_t order = static_cast<std::size_t>(n) + 1;
        Vec T(order * k);
        for (auto &x : T) x = rng.below(p);
        for (std::size_t l = 0; l < k; l += 2) {  // the odd lanes stay ordinary
          Vec t = lane(T, k, l);
          t[0] = 0;
          switch (static_cast<Kind>(l / 2 % 4)) {
            case Plain:
              if (t[1] == 0) t[1] = 1;
              break;
            case T1Zero: t[1] = 0; break;
            case T2Zero: t[2] = 0; break;
            case LaterZero: {
              const std::size_t j = 4 + l % order;
              if (p != 2 && j <= order) moddet_test::plant_zero_minor(t, j, p);
              break;
            }
          }
          for (std::size_t i = 0; i < order; ++i) T[i * k + l] = t[i];
        }
        check_batch(T, n, k, p, seed);
      }
}

// The leading order-j minor of the Hankel matrix (t[|n - a - b|]), the
// mirrored Toeplitz matrix, by the dense method.
std::uint64_t hankel_minor(const Vec &t, std::size_t j, std::uint64_t p) {
  const std::size_t n = t.size() - 1;
  Vec M(j * j + 1);
  for (std::size_t a = 0; a < j; ++a)
    for (std::size_t b = 0; b < j; ++b) M[a * j + b] = t[a + b > n ? a + b - n : n - a - b];
  return det64s(M.data(), static_cast<int>(j), p);
}

// Lanes that leave the recurrence at its first step (t[0] = t[1] = 0, so
// that the batch cannot start them at step 3) and whose Euclidean remainders
// then jump in degree at a chosen step j: the Hankel minor of order j
// vanishes. For 2j - 2 <= n that minor is affine in its corner entry
// t[n - 2j + 2], which is set to make it zero; t[0] and t[1] are not in it.
TEST(LinalgBareissBatch, DegreeJumpsInTheEuclideanLanes) {
  const std::uint64_t seed = moddet_test::test_seed(0xde9);
  Rng rng(seed);
  for (std::uint64_t p : {11ull, 2305843009213693951ull, 9223372036854775783ull}) {
    const int n = 40;
    const std::size_t order = n + 1, k = 20;
    Vec T(order * k);
    for (auto &x : T) x = rng.below(p);
    for (std::size_t l = 0; l < k; ++l) {
      Vec t = lane(T, k, l);
      t[0] = t[1] = 0;
      const std::size_t j = 1 + l;  // 2j - 2 < n: the corner is not t[0]
      const std::size_t corner = n + 2 - 2 * j;
      t[corner] = 0;
      const std::uint64_t c = hankel_minor(t, j, p);
      t[corner] = 1;
      const std::uint64_t slope = subm(hankel_minor(t, j, p), c, p);
      t[corner] = slope == 0 ? 0 : mulm(subm(0, c, p), invm(slope, p), p);
      // A zero slope (the next smaller minor vanishing, mod 11) plants nothing.
      if (slope != 0) {
        EXPECT_EQ(hankel_minor(t, j, p), 0u) << "p=" << p << " j=" << j;
      }
      for (std::size_t i = 0; i < order; ++i) T[i * k + l] = t[i];
    }
    check_batch(T, n, k, p, seed);
  }
}

// The vector forms the processor has.
struct VectorForm {
  const char *name;
  void (*pair)(u64 *, u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &, u64, InvSteps *);
  void (*euclid)(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &,
                 const BatchFactors &, u64, InvSteps *);
};
std::vector<VectorForm> vector_forms() {
  std::vector<VectorForm> forms;
  if (cpu_has_avx2()) forms.push_back({"avx2", batch_pair_avx2, euclid_range_avx2});
  if (cpu_has_ifma()) forms.push_back({"ifma", batch_pair_ifma, euclid_range_ifma});
  return forms;
}

// The vector forms (pair update and Euclidean step) against the scalar ones
// and the reference on residues and multipliers at p - 1, 0, 1, the 32- and
// 52-bit limb boundaries and the primes on both sides of the AVX2 form's
// switch from floating-point to limb reduction at 2^50, per lane.
MODDET_SIMD_TEST(LinalgBareissBatch, VectorFormsMatchScalar) {
  const std::vector<VectorForm> forms = vector_forms();
  for (const VectorForm &form : forms) std::printf("vector form under test: %s\n", form.name);
  const std::uint64_t seed = moddet_test::test_seed(0x6a11e);
  Rng rng(seed);
  std::vector<std::uint64_t> primes(std::begin(kPrimes), std::end(kPrimes));
  for (std::uint64_t p : {(1ull << 32) - 5, (1ull << 32) + 15, (1ull << 49) - 81, (1ull << 50) - 27,
                          (1ull << 50) + 55, 2305843009213693951ull})
    primes.push_back(p);
  for (const VectorForm &form : forms)
    for (std::uint64_t p : primes) {
      SCOPED_TRACE(std::string(form.name) + " p=" + std::to_string(p) + " seed=" + std::to_string(seed));
      const RECIP rc = make_recip1(p);
      auto edge = [&](void) {
        const std::uint64_t v[] = {0,
                                   1,
                                   p - 1,
                                   p / 2,
                                   (1ull << 52) % p,
                                   ((1ull << 52) - 1) % p,
                                   ((1ull << 32) - 1) % p,
                                   (1ull << 32) % p,
                                   ((1ull << 50) - 1) % p};
        return rng.below(2) == 0 ? v[rng.below(9)] : rng.edgy(p);
      };
      const std::size_t stride = 24, rows = 13, lo = 2, hi = 11;
      Vec R(rows * stride), mu(stride), sh(stride), q0(stride), q1(stride);
      for (auto &x : R) x = edge();
      for (std::size_t l = 0; l < stride; ++l) {
        mu[l] = edge();
        sh[l] = make_shoup(mu[l], rc).wq;
        const Scaled104 s = scale_2pow104(mu[l], p);
        q0[l] = s.q0;
        q1[l] = s.q1;
      }
      const BatchFactors f{mu.data(), sh.data(), q0.data(), q1.data()};
      // The pair update: rows lo..hi-1 of A, rows lo+1..hi of B, per lane.
      Vec A0(rows * stride), B0((rows + 1) * stride);
      for (auto &x : A0) x = edge();
      for (auto &x : B0) x = edge();
      Vec sa = A0, sb = B0, va = A0, vb = B0;
      batch_pair_scalar(sa.data(), sb.data(), lo, hi, stride, f, p);
      form.pair(va.data(), vb.data(), lo, hi, stride, f, p, nullptr);
      Vec wa = A0, wb = B0;
      for (std::size_t i = lo; i < hi; ++i)
        for (std::size_t l = 0; l < stride; ++l) {
          const std::size_t at = i * stride + l;
          wa[at] = subm(A0[at], mulm(B0[at], mu[l], p), p);
          wb[at + stride] = subm(B0[at], mulm(A0[at], mu[l], p), p);
        }
      ASSERT_EQ(sa, wa) << "scalar A p=" << p;
      ASSERT_EQ(sb, wb) << "scalar B p=" << p;
      ASSERT_EQ(va, wa) << "vector A p=" << p;
      ASSERT_EQ(vb, wb) << "vector B p=" << p;
      // An even number of rows (the vector form takes two at a time) with an
      // inversion ticked through them, against the scalar form without one.
      {
        Vec ea = A0, eb = B0, ta = A0, tb = B0;
        const std::uint64_t x = 1 + rng.below(p - 1);
        InvSteps tick(x, p);
        batch_pair_scalar(ea.data(), eb.data(), lo - 1, hi, stride, f, p);
        form.pair(ta.data(), tb.data(), lo - 1, hi, stride, f, p, &tick);
        ASSERT_EQ(ta, ea) << "vector A, even rows p=" << p;
        ASSERT_EQ(tb, eb) << "vector B, even rows p=" << p;
        ASSERT_EQ(tick.result(p), invm(x, p)) << "ticked inversion p=" << p << " x=" << x;
      }
      // The Euclidean step: A[m] - mu0 B[m] - mu1 B[m-1], in place in A.
      Vec B(rows * stride), mu1(stride), sh1(stride), r0(stride), r1(stride);
      for (auto &x : B) x = edge();
      for (std::size_t l = 0; l < stride; ++l) {
        mu1[l] = edge();
        sh1[l] = make_shoup(mu1[l], rc).wq;
        const Scaled104 s = scale_2pow104(mu1[l], p);
        r0[l] = s.q0;
        r1[l] = s.q1;
      }
      const BatchFactors g{mu1.data(), sh1.data(), r0.data(), r1.data()};
      Vec a_scalar = R, a_vector = R;
      // An inversion ticked through the rows (one form with, one without) ends
      // where inv_mod does and leaves the rows as they are.
      const std::uint64_t x = 1 + rng.below(p - 1);
      InvSteps tick(x, p);
      euclid_range_scalar(a_scalar.data(), B.data(), lo, hi, stride, f, g, p, nullptr);
      form.euclid(a_vector.data(), B.data(), lo, hi, stride, f, g, p, &tick);
      ASSERT_EQ(tick.result(p), invm(x, p)) << "ticked inversion p=" << p << " x=" << x;
      Vec a_ticked = R;
      InvSteps tick2(x, p);
      euclid_range_scalar(a_ticked.data(), B.data(), lo, hi, stride, f, g, p, &tick2);
      ASSERT_EQ(a_ticked, a_scalar) << "scalar rows with a tick p=" << p;
      ASSERT_EQ(tick2.result(p), invm(x, p)) << "ticked inversion p=" << p << " x=" << x;
      for (std::size_t m = 0; m < rows; ++m)
        for (std::size_t l = 0; l < stride; ++l) {
          const std::size_t at = m * stride + l;
          std::uint64_t want = R[at];
          if (m >= lo && m < hi) {
            const u128 y = static_cast<u128>(B[at]) * mu[l] + static_cast<u128>(B[at - stride]) * mu1[l];
            want = subm(R[at], static_cast<std::uint64_t>(y % p), p);
          }
          ASSERT_EQ(a_scalar[at], want) << "euclid p=" << p << " m=" << m << " l=" << l;
          ASSERT_EQ(a_vector[at], want) << "euclid p=" << p << " m=" << m << " l=" << l;
        }
    }
}

// The vector factors floor(mu 2^104 / p) against scale_2pow104, lane by lane,
// for multipliers at 0, 1, p - 1, around the 52-bit limb boundary, where the
// quotient's correction runs, and random, over primes from 2 to just below
// 2^63.
MODDET_VECTOR_TEST(LinalgBareissBatch, VectorFactorsMatchTheQuotient) {
  const std::uint64_t seed = moddet_test::test_seed(0x5ca1e);
  Rng rng(seed);
  std::vector<std::uint64_t> primes(std::begin(kPrimes), std::end(kPrimes));
  for (std::uint64_t p : {std::uint64_t{2}, std::uint64_t{3}, (std::uint64_t{1} << 52) - 47,
                          (std::uint64_t{1} << 52) + 21, std::uint64_t{9223372036854775643u}})
    primes.push_back(p);
  for (std::uint64_t p : primes) {
    const ScaleConsts k = make_scale_consts(p);
    const std::size_t lanes = 64;
    Vec mu(lanes), sh(lanes), q0(lanes, ~0ull), q1(lanes, ~0ull);
    for (int round = 0; round < 20; ++round) {
      // j / c mod p makes mu c / p fall just above an integer, where the
      // estimate of floor(mu c / p) is one short and the correction runs.
      const std::uint64_t inv_c = k.c == 0 ? 0 : invm(k.c, p);
      const std::uint64_t edges[] = {0,
                                     1,
                                     p - 1,
                                     p / 2,
                                     (1ull << 52) % p,
                                     ((1ull << 52) - 1) % p,
                                     ((1ull << 52) + 1) % p,
                                     (1ull << 62) % p,
                                     inv_c,
                                     mulm(inv_c, 2, p),
                                     mulm(inv_c, 3 % p, p)};
      for (std::size_t l = 0; l < lanes; ++l) mu[l] = rng.below(2) == 0 ? edges[rng.below(11)] : rng.edgy(p);
      batch_scale_ifma(BatchFactors{mu.data(), sh.data(), q0.data(), q1.data()}, lanes, k, p);
      for (std::size_t l = 0; l < lanes; ++l) {
        const Scaled104 want = scale_2pow104(mu[l], p);
        ASSERT_EQ(q0[l], want.q0) << "seed=" << seed << " p=" << p << " mu=" << mu[l];
        ASSERT_EQ(q1[l], want.q1) << "seed=" << seed << " p=" << p << " mu=" << mu[l];
      }
    }
  }
}

#ifndef MODDET_TEST_ASAN
// Rows of (n+2) * 8 words beyond a cap on the address space stop the call.
// Not under ASan, which ignores the cap.
TEST(LinalgBareissBatch, MissingWorkRowsStop) {
  const int n = 1 << 24, k = 8;
  // Zero pages of calloc's mapping: address space, but no memory touched.
  auto *T = static_cast<std::uint64_t *>(std::calloc((static_cast<std::size_t>(n) + 1) * k, 8));
  ASSERT_NE(T, nullptr);
  for (int l = 0; l < k; ++l) T[l] = 1;
  const auto res = moddet_test::run_in_child([T] {
    moddet_test::cap_address_space_near_current();
    std::uint64_t d[k];
    detBareissSymmetricBatch(T, n, k, kP63, d);
    std::printf("returned %llu\n", static_cast<unsigned long long>(d[0]));
  });
  std::free(T);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "out of memory\n");
}
#endif

}  // namespace
