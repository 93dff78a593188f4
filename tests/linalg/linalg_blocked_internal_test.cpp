// The blocked elimination against the column-by-column one: the same
// determinant and the same matrix left behind, on every path; det64s is the
// blocked one.
#include <gtest/gtest.h>

#include <vector>

#include "linalg/det_kernels.hpp"
#include "moddet.h"
#include "support/exact_det.hpp"
#include "support/rng.hpp"

namespace {

using moddet_test::addm;
using moddet_test::kPrimes;
using moddet_test::mulm;
using moddet_test::Rng;
using moddet_test::test_seed;
using moddet_test::exact::column_elim;

enum class Shape { Dense, Sparse, LowRank, ZeroColumn, Permuted };

std::vector<UINT64> make_matrix(Rng &rng, int n, UINT64 p, Shape shape) {
  const size_t N = static_cast<size_t>(n);
  std::vector<UINT64> a(N * N);
  switch (shape) {
    case Shape::Dense:
      for (auto &x : a) x = rng.edgy(p);
      break;
    case Shape::Sparse:
      for (auto &x : a) x = rng.below(4) == 0 ? rng.below(p) : 0;
      break;
    case Shape::LowRank: {
      // B (n x r) * C (r x n) has rank at most r < n.
      const size_t r = rng.below(N);
      std::vector<UINT64> b(N * r), c(r * N);
      for (auto &x : b) x = rng.below(p);
      for (auto &x : c) x = rng.below(p);
      for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) {
          UINT64 s = 0;
          for (size_t k = 0; k < r; ++k) s = addm(mulm(b[i * r + k], c[k * N + j], p), s, p);
          a[i * N + j] = s;
        }
      break;
    }
    case Shape::ZeroColumn: {
      for (auto &x : a) x = rng.below(p);
      const size_t z = rng.below(N);
      for (size_t i = 0; i < N; ++i) a[i * N + z] = 0;
      break;
    }
    case Shape::Permuted:
      // A permutation matrix scaled by random non-zero entries: a row
      // exchange at nearly every column.
      {
        std::vector<size_t> perm(N);
        for (size_t i = 0; i < N; ++i) perm[i] = i;
        for (size_t i = N; i > 1; --i) std::swap(perm[i - 1], perm[rng.below(i)]);
        for (size_t i = 0; i < N; ++i) a[i * N + perm[i]] = 1 + rng.below(p - 1);
      }
      break;
  }
  return a;
}

TEST(DetBlocked, AgreesWithColumnElimination) {
  const auto seed = test_seed(301);
  Rng rng(seed);
  const int orders[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 129, 257, 300};
  const Shape shapes[] = {Shape::Dense, Shape::Sparse, Shape::LowRank, Shape::ZeroColumn, Shape::Permuted};
  for (UINT64 p : kPrimes) {
    for (int n : orders) {
      if (n > 64 && p < 1000) continue;  // small primes: singular early anyway
      for (Shape shape : shapes) {
        auto a = make_matrix(rng, n, p, shape);
        auto b = a;
        const UINT64 want = column_elim(a.data(), n, p);
        const UINT64 got = moddet::detail::det_blocked(b.data(), n, p);
        ASSERT_EQ(got, want) << "seed " << seed << " p " << p << " n " << n << " shape "
                             << static_cast<int>(shape);
        ASSERT_EQ(b, a) << "matrix state differs; seed " << seed << " p " << p << " n " << n << " shape "
                        << static_cast<int>(shape);
      }
    }
  }
}

// Orders whose left halves exceed one reduced slice.
TEST(DetBlocked, LargeOrdersAgree) {
  const auto seed = test_seed(302);
  Rng rng(seed);
  for (UINT64 p : {moddet_test::kP63, UINT64{1152921504606846883u}}) {
    for (Shape shape : {Shape::Dense, Shape::LowRank, Shape::ZeroColumn}) {
      const int n = 600;
      auto a = make_matrix(rng, n, p, shape);
      auto b = a;
      const UINT64 want = column_elim(a.data(), n, p);
      ASSERT_EQ(moddet::detail::det_blocked(b.data(), n, p), want)
          << "seed " << seed << " p " << p << " shape " << static_cast<int>(shape);
      ASSERT_EQ(b, a) << "seed " << seed << " p " << p << " shape " << static_cast<int>(shape);
    }
  }
}

}  // namespace
