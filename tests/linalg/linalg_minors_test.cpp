// minors64s: every leading minor against the determinant of its block (GMP
// over Z for the small orders, det64s for the larger), on random matrices,
// on matrices with planted vanishing minors, at p = 2, 3 and near 2^63.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "moddet.h"
#include "support/exact_det.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/words.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::Rng;
using moddet_test::show;
using Mat = std::vector<std::uint64_t>;

std::vector<std::uint64_t> minors(Mat A, int n, std::uint64_t p) {
  std::vector<std::uint64_t> d(static_cast<size_t>(n), 0xdead);
  minors64s(A.data(), n, p, d.data());
  return d;
}

// det of each leading block on its own: exact over Z up to order 24, det64s
// (a different elimination, with row exchanges) past it.
std::vector<std::uint64_t> minors_one_by_one(const Mat &A, int n, std::uint64_t p) {
  const size_t N = static_cast<size_t>(n);
  std::vector<std::uint64_t> d(N);
  for (size_t k = 1; k <= N; ++k) {
    Mat B(k * k);
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) B[i * k + j] = A[i * N + j];
    d[k - 1] = k <= 24 ? moddet_test::exact::exact_det_mod(B, static_cast<int>(k), p)
                       : det64s(B.data(), static_cast<int>(k), p);
  }
  return d;
}

// L M U with L unit lower and U unit upper triangular (random): its leading
// minors are those of M, a block diagonal matrix of the given blocks.
Mat with_minors_of(Rng &rng, const std::vector<Mat> &blocks, std::uint64_t p) {
  using moddet_test::addm;
  using moddet_test::mulm;
  size_t N = 0;
  for (const auto &b : blocks) N += static_cast<size_t>(__builtin_sqrt(static_cast<double>(b.size())) + 0.5);
  Mat M(N * N, 0), L(N * N, 0), U(N * N, 0), T(N * N, 0), R(N * N, 0);
  size_t at = 0;
  for (const auto &b : blocks) {
    const size_t k = static_cast<size_t>(__builtin_sqrt(static_cast<double>(b.size())) + 0.5);
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) M[(at + i) * N + at + j] = b[i * k + j];
    at += k;
  }
  for (size_t i = 0; i < N; ++i) {
    L[i * N + i] = U[i * N + i] = 1;
    for (size_t j = 0; j < i; ++j) L[i * N + j] = rng.below(p);
    for (size_t j = i + 1; j < N; ++j) U[i * N + j] = rng.below(p);
  }
  auto mul = [&](const Mat &X, const Mat &Y, Mat &Z) {
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        std::uint64_t s = 0;
        for (size_t k = 0; k < N; ++k) s = addm(s, mulm(X[i * N + k], Y[k * N + j], p), p);
        Z[i * N + j] = s;
      }
  };
  mul(L, M, T);
  mul(T, U, R);
  return R;
}

Mat random_block(Rng &rng, size_t k, std::uint64_t p) {
  Mat b(k * k);
  for (auto &x : b) x = rng.below(p);
  return b;
}

TEST(Minors64s, RandomMatricesMatchEachBlock) {
  const std::uint64_t seed = moddet_test::test_seed(0x313);
  Rng rng(seed);
  // At p = 2 and 3 about half and a third of the minors vanish: the
  // fallback runs often, in runs of every length.
  for (std::uint64_t p : moddet_test::kPrimes)
    for (int n : {1, 2, 3, 5, 8, 17, 30, 41})
      for (int edgy = 0; edgy < 2; ++edgy) {
        Mat A(static_cast<size_t>(n * n));
        for (auto &a : A) a = edgy ? rng.edgy(p) : rng.below(p);
        EXPECT_EQ(minors(A, n, p), minors_one_by_one(A, n, p))
            << "seed " << seed << " p " << p << " n " << n << " A " << show(A);
      }
}

TEST(Minors64s, PlantedVanishingMinors) {
  const std::uint64_t seed = moddet_test::test_seed(0x7a7);
  Rng rng(seed);
  const Mat swap2{0, 1, 1, 0};                         // minor 1 vanishes
  const Mat anti3{0, 0, 1, 0, 1, 0, 1, 0, 0};          // minors 1 and 2 vanish
  const Mat zero1{0}, zero3(9, 0);                     // every later minor vanishes
  const Mat late{1, 0, 0, 0, 0, 1, 0, 1, 0};           // minor 2 vanishes
  for (std::uint64_t p : {2u, 3u, 65521u, 0u}) {
    if (p == 0) p = kP63;
    const std::vector<std::vector<Mat>> cases = {
        {swap2},
        {anti3},
        {zero1},
        {swap2, random_block(rng, 3, p), anti3},
        {random_block(rng, 4, p), late, swap2, swap2, random_block(rng, 2, p)},
        {anti3, anti3, anti3},
        {random_block(rng, 5, p), zero1, random_block(rng, 5, p)},
        {random_block(rng, 3, p), zero3},
        {random_block(rng, 20, p), anti3, random_block(rng, 10, p), swap2},
    };
    for (const auto &blocks : cases) {
      const Mat A = with_minors_of(rng, blocks, p);
      const int n = static_cast<int>(__builtin_sqrt(static_cast<double>(A.size())) + 0.5);
      EXPECT_EQ(minors(A, n, p), minors_one_by_one(A, n, p))
          << "seed " << seed << " p " << p << " n " << n << " A " << show(A);
    }
  }
}

TEST(Minors64s, EmptyOrderWritesNothing) {
  std::vector<std::uint64_t> d{0xdead};
  minors64s(nullptr, 0, 7, d.data());
  minors64s(nullptr, -2, 7, d.data());
  EXPECT_EQ(d[0], 0xdeadu);
}

}  // namespace
