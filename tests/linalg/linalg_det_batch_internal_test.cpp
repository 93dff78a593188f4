// The batched dense elimination, lane by lane against det64s (result and the
// matrix it leaves) with each kernel forced and through the exported entry:
// every lane count up to one past the width, lanes with zero pivots and row
// exchanges planted at chosen steps, lanes that stop at different columns,
// p = 2 and 3, primes near 2^63, n = 0 and 1; the vector kernels against the
// scalar ones and a 128-bit reference on edge residues, with a masked last
// group; the stop when the work rows cannot be had.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linalg/det_batch.hpp"
#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/kernels.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/unit_tests.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;
using namespace moddet::detail;
using moddet_test::exact::mulm;
using moddet_test::exact::subm;

using moddet_test::kernels;
using moddet_test::name;

Vec interleave(const std::vector<Vec> &mats) {
  const std::size_t k = mats.size(), nn = mats[0].size();
  Vec A(nn * k);
  for (std::size_t l = 0; l < k; ++l)
    for (std::size_t e = 0; e < nn; ++e) A[e * k + l] = mats[l][e];
  return A;
}

Vec lane(const Vec &A, std::size_t k, std::size_t l) {
  Vec M(A.size() / k);
  for (std::size_t e = 0; e < M.size(); ++e) M[e] = A[e * k + l];
  return M;
}

// Every lane, with every kernel and through det64sBatch, against det64s one
// matrix at a time: the result, the matrix left, nothing written past d[k-1].
void check_batch(const std::vector<Vec> &mats, int n, std::uint64_t p, std::uint64_t seed) {
  const std::size_t k = mats.size();
  Vec want(k);
  std::vector<Vec> left = mats;
  for (std::size_t l = 0; l < k; ++l) want[l] = det64s(left[l].data(), n, p);
  const Vec in = interleave(mats);
  auto compare = [&](const Vec &A, const Vec &d, const char *form) {
    for (std::size_t l = 0; l < k; ++l) {
      ASSERT_EQ(d[l], want[l]) << form << " seed=" << seed << " p=" << p << " n=" << n << " k=" << k
                               << " lane " << l << " A=" << show(mats[l]);
      ASSERT_EQ(lane(A, k, l), left[l]) << form << " end state, seed=" << seed << " p=" << p << " n=" << n
                                        << " k=" << k << " lane " << l << " A=" << show(mats[l]);
    }
    ASSERT_EQ(d[k], ~0ull) << form << " wrote past the last lane, k=" << k;
  };
  for (Kernel kern : kernels()) {
    Vec A = in, d(k + 1, ~0ull);
    det_batch_with(A.data(), n, static_cast<int>(k), p, d.data(), kern);
    compare(A, d, name(kern));
  }
  Vec A = in, d(k + 1, ~0ull);
  det64sBatch(A.data(), n, static_cast<int>(k), p, d.data());
  compare(A, d, "exported");
}

// Row j of M agrees on columns 0..j with a combination of rows 0..j-1, so
// the leading minor of order j+1 vanishes: column j has a zero pivot after
// j steps, and a row exchange (or a stop) follows. j = 0 zeroes M[0][0].
void plant_zero_pivot(Vec &M, std::size_t n, std::size_t j, std::uint64_t p, Rng &rng) {
  for (std::size_t c = 0; c <= j; ++c) M[j * n + c] = 0;
  for (std::size_t r = 0; r < j; ++r) {
    const std::uint64_t w = rng.below(p);
    for (std::size_t c = 0; c <= j; ++c) M[j * n + c] = (M[j * n + c] + mulm(w, M[r * n + c], p)) % p;
  }
}

// Column s of M a combination of columns 0..s-1, so the elimination stops at
// column s when the columns before it are independent; s = 0 zeroes column 0.
void plant_stop(Vec &M, std::size_t n, std::size_t s, std::uint64_t p, Rng &rng) {
  for (std::size_t i = 0; i < n; ++i) M[i * n + s] = 0;
  for (std::size_t c = 0; c < s; ++c) {
    const std::uint64_t w = rng.below(p);
    for (std::size_t i = 0; i < n; ++i) M[i * n + s] = (M[i * n + s] + mulm(w, M[i * n + c], p)) % p;
  }
}

enum Kind { Uniform, Edgy, Sparse, ZeroPivot, Stop, ZeroPivotThenStop, Permutation, Zero, kKinds };

Vec make_matrix(Kind kind, std::size_t n, std::uint64_t p, Rng &rng) {
  Vec M(n * n);
  for (auto &x : M)
    x = kind == Edgy ? rng.edgy(p) : kind == Sparse ? (rng.below(3) == 0 ? rng.below(p) : 0) : rng.below(p);
  if (n == 0) return M;
  switch (kind) {
    case ZeroPivot: plant_zero_pivot(M, n, rng.below(n), p, rng); break;
    case Stop: plant_stop(M, n, rng.below(n), p, rng); break;
    case ZeroPivotThenStop: {
      const std::size_t j = rng.below(n);
      plant_zero_pivot(M, n, j, p, rng);
      plant_stop(M, n, j + rng.below(n - j), p, rng);
      break;
    }
    case Permutation: {  // a row exchange at nearly every step
      std::vector<std::size_t> perm(n);
      for (std::size_t i = 0; i < n; ++i) perm[i] = i;
      for (std::size_t i = n; i > 1; --i) std::swap(perm[i - 1], perm[rng.below(i)]);
      for (auto &x : M) x = 0;
      for (std::size_t i = 0; i < n; ++i) M[i * n + perm[i]] = 1 + rng.below(p - 1);
      break;
    }
    case Zero:
      for (auto &x : M) x = 0;
      break;
    default: break;
  }
  return M;
}

// Lanes of mixed kinds, the kind of lane l drawn at random.
std::vector<Vec> mixed_lanes(std::size_t k, std::size_t n, std::uint64_t p, Rng &rng) {
  std::vector<Vec> mats(k);
  for (auto &M : mats) M = make_matrix(static_cast<Kind>(rng.below(kKinds)), n, p, rng);
  return mats;
}

// Every lane count from 1 to one past the width, each lane of a random kind
// (so lanes stop at different columns and exchange rows at different steps).
TEST(LinalgDetBatch, EveryLaneCountMatchesDet64s) {
  const std::uint64_t seed = moddet_test::test_seed(0xba7d);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{2}, std::uint64_t{3}, kP63})
    for (int n : {1, 2, 3, 8, 16, 32, 64}) {
      const int width = det64sBatchWidth(n);
      for (int k = 1; k <= width + 1; ++k)
        check_batch(mixed_lanes(static_cast<std::size_t>(k), static_cast<std::size_t>(n), p, rng), n, p,
                    seed);
    }
}

// Every test prime, orders 0 to past two vector groups of columns, lane
// counts 1, 9 and the width; each kind alone in a batch and mixed.
TEST(LinalgDetBatch, EveryPrimeAndKind) {
  const std::uint64_t seed = moddet_test::test_seed(0x5ca7);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes)
    for (int n : {0, 1, 2, 5, 13, 24})
      for (int k : {1, 9, det64sBatchWidth(n)}) {
        const std::size_t K = static_cast<std::size_t>(k), N = static_cast<std::size_t>(n);
        check_batch(mixed_lanes(K, N, p, rng), n, p, seed);
        for (int kind = 0; kind < kKinds; ++kind) {
          std::vector<Vec> mats(K);
          for (auto &M : mats) M = make_matrix(static_cast<Kind>(kind), N, p, rng);
          check_batch(mats, n, p, seed);
        }
      }
}

// A zero pivot planted at every step j and a stop at every column s, one
// lane each, among random lanes, in 11 lanes (a group of 8 and a masked 3).
TEST(LinalgDetBatch, ZeroPivotsAndStopsAtEveryStep) {
  const std::uint64_t seed = moddet_test::test_seed(0x2e70);
  Rng rng(seed);
  const std::size_t n = 12, k = 11;
  for (std::uint64_t p : {std::uint64_t{7}, std::uint64_t{2305843009213693951u} /* 2^61 - 1 */, kP63})
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<Vec> mats(k);
      for (auto &M : mats) M = make_matrix(Uniform, n, p, rng);
      plant_zero_pivot(mats[j % k], n, j, p, rng);
      plant_stop(mats[(j + 5) % k], n, j, p, rng);
      plant_zero_pivot(mats[(j + 7) % k], n, j, p, rng);
      plant_stop(mats[(j + 7) % k], n, n - 1 - j / 2, p, rng);
      check_batch(mats, static_cast<int>(n), p, seed);
    }
}

// n <= 0 gives 1 in every lane and leaves A alone; k <= 0 writes nothing.
TEST(LinalgDetBatch, EmptyOrdersAndNoLanes) {
  for (Kernel kern : kernels())
    for (int n : {0, -2}) {
      Vec A = {5, 6, 7}, d(4, 9);
      det_batch_with(A.data(), n, 3, 7, d.data(), kern);
      EXPECT_EQ(A, (Vec{5, 6, 7})) << name(kern);
      EXPECT_EQ(d, (Vec{1, 1, 1, 9})) << name(kern);
      det_batch_with(A.data(), 1, 0, 7, d.data(), kern);
      EXPECT_EQ(d, (Vec{1, 1, 1, 9})) << name(kern);
    }
  // n = 1: the entry; a non-zero one becomes 1, a zero one stays.
  Vec A = {5, 0, 3}, d(3);
  det64sBatch(A.data(), 1, 3, 7, d.data());
  EXPECT_EQ(d, (Vec{5, 0, 3}));
  EXPECT_EQ(A, (Vec{1, 0, 1}));
}

// The width is a positive multiple of 8 at every order the program uses.
TEST(LinalgDetBatch, WidthIsAMultipleOfEight) {
  for (int n = 0; n <= 600; ++n) {
    const int w = det64sBatchWidth(n);
    ASSERT_GT(w, 0) << n;
    ASSERT_EQ(w % 8, 0) << n;
  }
}

// The vector kernels against the scalar ones and a 128-bit reference per
// lane, on residues and factors at 0, 1, p - 1 and the 52-bit limb boundary,
// for lane counts with and without a masked last group; words outside the
// updated block stay as they were.
MODDET_VECTOR_TEST(LinalgDetBatch, VectorKernelsMatchScalar) {
  const std::uint64_t seed = moddet_test::test_seed(0x6a12);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes)
    for (std::size_t k : {1u, 5u, 8u, 13u, 24u}) {
      const RECIP rc = make_recip1(p);
      const ScaleConsts sc = make_scale_consts(p);
      auto edge = [&] {
        const std::uint64_t v[] = {0, 1, p - 1, p / 2, (1ull << 52) % p, ((1ull << 52) - 1) % p};
        return rng.below(2) == 0 ? v[rng.below(6)] : rng.edgy(p);
      };
      const std::size_t n = 9, W = batch_stride(k), k0 = 2, i0 = 4, rows = 3, j0 = 3;
      // The factors of both forms; the vector ones also made by batch_scale_ifma.
      Vec mu(rows * W, 0), sh(rows * W), q0(rows * W), q1(rows * W), vq0(rows * W), vq1(rows * W);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t l = 0; l < k; ++l) mu[r * W + l] = edge();
      for (std::size_t e = 0; e < rows * W; ++e) {
        sh[e] = make_shoup(mu[e], rc).wq;
        const Scaled104 s = scale_2pow104(mu[e], p);
        q0[e] = s.q0;
        q1[e] = s.q1;
      }
      batch_scale_ifma(BatchFactors{mu.data(), nullptr, vq0.data(), vq1.data()}, rows * W, sc, p);
      ASSERT_EQ(vq0, q0) << "p=" << p;
      ASSERT_EQ(vq1, q1) << "p=" << p;
      const BatchFactors f{mu.data(), sh.data(), q0.data(), q1.data()};
      // One guard lane's worth of words past the batch.
      Vec A0(n * n * k + 8);
      for (auto &x : A0) x = edge();
      Vec sa = A0, va = A0, want = A0;
      // An inversion ticked through the updates ends where inv_mod does and
      // leaves them as they are.
      const std::uint64_t y = 1 + rng.below(p - 1);
      InvSteps tick(y, p), tick2(y, p);
      batch_rank1_scalar(sa.data(), n, k, k0, i0, rows, j0, W, f, p, &tick);
      batch_rank1_ifma(va.data(), n, k, k0, i0, rows, j0, W, f, p, &tick2);
      ASSERT_EQ(tick.result(p), moddet_test::exact::invm(y, p)) << "p=" << p << " y=" << y;
      ASSERT_EQ(tick2.result(p), moddet_test::exact::invm(y, p)) << "p=" << p << " y=" << y;
      Vec va2 = A0;
      batch_rank1_ifma(va2.data(), n, k, k0, i0, rows, j0, W, f, p, nullptr);
      ASSERT_EQ(va2, va) << "p=" << p << " k=" << k;
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = j0; j < n; ++j)
          for (std::size_t l = 0; l < k; ++l) {
            const std::size_t at = ((i0 + r) * n + j) * k + l;
            want[at] = subm(A0[at], mulm(mu[r * W + l], A0[(k0 * n + j) * k + l], p), p);
          }
      ASSERT_EQ(sa, want) << "scalar rank1 p=" << p << " k=" << k;
      ASSERT_EQ(va, want) << "vector rank1 p=" << p << " k=" << k;

      // The scale by s[l] != 0: the scalar form takes s, the vector one p - s.
      Vec s(W, 1), ssh(W), neg(W), nq0(W), nq1(W);
      for (std::size_t l = 0; l < k; ++l) s[l] = 1 + rng.below(p - 1);
      for (std::size_t l = 0; l < W; ++l) {
        ssh[l] = make_shoup(s[l], rc).wq;
        neg[l] = p - s[l];
        const Scaled104 q = scale_2pow104(neg[l], p);
        nq0[l] = q.q0;
        nq1[l] = q.q1;
      }
      const std::size_t cols = 6;
      Vec R0(cols * k + 8);
      for (auto &x : R0) x = edge();
      Vec sr = R0, vr = R0, wr = R0;
      batch_scale_scalar(sr.data(), cols, k, BatchFactors{s.data(), ssh.data(), nullptr, nullptr}, p);
      batch_scale_ifma_rows(vr.data(), cols, k, BatchFactors{neg.data(), nullptr, nq0.data(), nq1.data()}, p);
      for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t l = 0; l < k; ++l) wr[j * k + l] = mulm(R0[j * k + l], s[l], p);
      ASSERT_EQ(sr, wr) << "scalar scale p=" << p << " k=" << k;
      ASSERT_EQ(vr, wr) << "vector scale p=" << p << " k=" << k;
    }
}

// The AVX2 kernels against a 128-bit reference per lane, on residues and
// factors at 0, 1, p - 1 and the 32-bit limb boundary, for primes on both
// sides of the switch from floating-point to limb reduction at 2^50 and lane
// counts with and without a masked last group; words outside the updated
// block stay as they were.
MODDET_AVX2_TEST(LinalgDetBatch, Avx2KernelsMatchTheReference) {
  const std::uint64_t seed = moddet_test::test_seed(0xa2f2);
  Rng rng(seed);
  std::vector<std::uint64_t> primes(std::begin(kPrimes), std::end(kPrimes));
  for (std::uint64_t p : {(1ull << 32) - 5, (1ull << 50) - 27, (1ull << 50) + 55}) primes.push_back(p);
  for (std::uint64_t p : primes)
    for (std::size_t k : {1u, 3u, 4u, 5u, 8u, 13u}) {
      SCOPED_TRACE("p=" + std::to_string(p) + " k=" + std::to_string(k) + " seed=" + std::to_string(seed));
      const RECIP rc = make_recip1(p);
      auto edge = [&] {
        const std::uint64_t v[] = {0, 1, p - 1, p / 2, ((1ull << 32) - 1) % p, (1ull << 32) % p};
        return rng.below(2) == 0 ? v[rng.below(6)] : rng.edgy(p);
      };
      const std::size_t n = 9, W = batch_stride(k), k0 = 2, i0 = 4, rows = 3, j0 = 3;
      Vec mu(rows * W, 0), sh(rows * W);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t l = 0; l < k; ++l) mu[r * W + l] = edge();
      for (std::size_t e = 0; e < rows * W; ++e) sh[e] = make_shoup(mu[e], rc).wq;
      const BatchFactors f{mu.data(), sh.data(), nullptr, nullptr};
      // One guard lane's worth of words past the batch.
      Vec A0(n * n * k + 8);
      for (auto &x : A0) x = edge();
      Vec va = A0, want = A0;
      const std::uint64_t y = 1 + rng.below(p - 1);
      InvSteps tick(y, p);
      batch_rank1_avx2(va.data(), n, k, k0, i0, rows, j0, W, f, p, &tick);
      ASSERT_EQ(tick.result(p), moddet_test::exact::invm(y, p)) << "y=" << y;
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = j0; j < n; ++j)
          for (std::size_t l = 0; l < k; ++l) {
            const std::size_t at = ((i0 + r) * n + j) * k + l;
            want[at] = subm(A0[at], mulm(mu[r * W + l], A0[(k0 * n + j) * k + l], p), p);
          }
      ASSERT_EQ(va, want) << "rank1";
      // The scale by s[l] != 0 takes p - s.
      Vec s(W, 1), neg(W), nsh(W);
      for (std::size_t l = 0; l < k; ++l) s[l] = 1 + rng.below(p - 1);
      for (std::size_t l = 0; l < W; ++l) {
        neg[l] = p - s[l];
        nsh[l] = make_shoup(neg[l], rc).wq;
      }
      const std::size_t cols = 6;
      Vec R0(cols * k + 8);
      for (auto &x : R0) x = edge();
      Vec vr = R0, wr = R0;
      batch_scale_avx2_rows(vr.data(), cols, k, BatchFactors{neg.data(), nsh.data(), nullptr, nullptr}, p);
      for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t l = 0; l < k; ++l) wr[j * k + l] = mulm(R0[j * k + l], s[l], p);
      ASSERT_EQ(vr, wr) << "scale";
    }
}

#ifndef MODDET_TEST_ASAN
// Work rows of about 3n + 9 words per lane beyond a cap on the address space
// stop the call. Not under ASan, which ignores the cap.
TEST(LinalgDetBatch, MissingWorkRowsStop) {
  // n = 2: the work rows (12 words a lane) outweigh the matrices (4 a lane).
  const int n = 2, k = 3 << 20;
  auto *A = static_cast<std::uint64_t *>(std::calloc(static_cast<std::size_t>(n) * n * k, 8));
  Vec d(k);
  ASSERT_NE(A, nullptr);
  const auto res = moddet_test::run_in_child([A, &d] {
    moddet_test::cap_address_space_near_current();
    det64sBatch(A, n, k, kP63, d.data());
    std::printf("returned\n");
  });
  std::free(A);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "out of memory\n");
}
#endif

}  // namespace
