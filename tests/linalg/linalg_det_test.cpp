// det64s: result and the state left in the matrix, against exact integer
// determinants (GMP) and an independent elimination in 128-bit arithmetic.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "moddet.h"
#include "support/exact_det.hpp"
#include "support/rng.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using Mat = std::vector<std::uint64_t>;
using namespace moddet_test::exact;

std::string show(const Mat &A, int n) {
  std::ostringstream os;
  for (int i = 0; i < n; ++i) {
    os << (i ? "; " : "[");
    for (int j = 0; j < n; ++j) os << (j ? " " : "") << A[static_cast<size_t>(i * n + j)];
  }
  os << "]";
  return os.str();
}

// The elimination with the documented pivot rule and end state, written out
// independently: returns the result and the matrix it leaves.
std::pair<std::uint64_t, Mat> reference_elimination(Mat A, int n, std::uint64_t p) {
  if (n <= 0) return {1, A};
  auto at = [&](int i, int j) -> std::uint64_t & { return A[static_cast<size_t>(i * n + j)]; };
  std::uint64_t d = 1;
  for (int k = 0; k < n; ++k) {
    int i = k;
    while (i < n && at(i, k) == 0) ++i;
    if (i == n) return {0, A};
    if (i != k) {
      for (int j = k; j < n; ++j) std::swap(at(i, j), at(k, j));
      d = d == 0 ? 0 : p - d;
    }
    std::uint64_t piv = at(k, k), inv = invm(piv, p);
    d = mulm(d, piv, p);
    at(k, k) = 1;
    for (int j = k + 1; j < n; ++j) at(k, j) = mulm(at(k, j), inv, p);
    for (int r = k + 1; r < n; ++r) {
      for (int j = k + 1; j < n; ++j) at(r, j) = subm(at(r, j), mulm(at(r, k), at(k, j), p), p);
      at(r, k) = 0;
    }
  }
  return {d, A};
}

// A non-zero result must leave a unit upper triangular U with A = P^T L U for
// a permutation P and a lower triangular L whose diagonal product, with the
// sign of P, is the determinant. B = A U^-1 is solved row by row and must be
// P^T L: the last non-zero of each row marks a distinct column.
::testing::AssertionResult is_lu_factor(const Mat &A, const Mat &U, int n, std::uint64_t p,
                                        std::uint64_t det) {
  const size_t N = n > 0 ? static_cast<size_t>(n) : 0;
  auto u = [&](size_t i, size_t j) { return U[i * N + j]; };
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j <= i; ++j)
      if (u(i, j) != (i == j ? 1u : 0u))
        return ::testing::AssertionFailure() << "not unit upper triangular at " << i << "," << j;
  std::vector<size_t> col(N);
  std::vector<bool> used(N, false);
  std::uint64_t prod = 1;
  for (size_t r = 0; r < N; ++r) {
    std::vector<std::uint64_t> b(N);
    for (size_t j = 0; j < N; ++j) {
      std::uint64_t s = A[r * N + j];
      for (size_t i = 0; i < j; ++i) s = subm(s, mulm(b[i], u(i, j), p), p);
      b[j] = s;
    }
    size_t c = N;
    while (c > 0 && b[c - 1] == 0) --c;
    if (c == 0 || used[c - 1])
      return ::testing::AssertionFailure() << "A U^-1 is no row permutation of a lower "
                                              "triangular matrix (row "
                                           << r << ")";
    used[c - 1] = true;
    col[r] = c - 1;
    prod = mulm(prod, b[c - 1], p);
  }
  size_t inversions = 0;
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j) inversions += col[i] > col[j];
  if (inversions % 2) prod = prod == 0 ? 0 : p - prod;
  if (prod != det) return ::testing::AssertionFailure() << "sign * diag(L) product " << prod << " != " << det;
  return ::testing::AssertionSuccess();
}

// Matrices of residues that stress the pivot search: dense, edge values,
// mostly zeros, singular modulo p, and low rank.
Mat random_matrix(Rng &rng, int n, std::uint64_t p, int kind) {
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  Mat A(nn);
  for (auto &x : A) {
    switch (kind) {
      case 0: x = rng.below(p); break;
      case 1: x = rng.edgy(p); break;
      default: x = rng.below(4) == 0 ? rng.edgy(p) : 0; break;
    }
  }
  if (n >= 2 && kind == 3) {
    // One row a combination of two others modulo p.
    int r = static_cast<int>(rng.below(static_cast<std::uint64_t>(n)));
    int s = static_cast<int>(rng.below(static_cast<std::uint64_t>(n)));
    int q = static_cast<int>(rng.below(static_cast<std::uint64_t>(n)));
    std::uint64_t a = rng.edgy(p), b = rng.edgy(p);
    for (int j = 0; j < n; ++j) {
      std::uint64_t v = mulm(a, A[static_cast<size_t>(s * n + j)], p);
      if (q != r) v = (v + mulm(b, A[static_cast<size_t>(q * n + j)], p)) % p;
      if (s != r) A[static_cast<size_t>(r * n + j)] = v;
    }
  }
  if (kind == 4 && n >= 2) {
    // Rank below n: an n x r times r x n product.
    int rk = static_cast<int>(rng.below(static_cast<std::uint64_t>(n)));
    Mat X(static_cast<size_t>(n * rk)), Y(static_cast<size_t>(rk * n));
    for (auto &x : X) x = rng.edgy(p);
    for (auto &y : Y) y = rng.edgy(p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        std::uint64_t s = 0;
        for (int l = 0; l < rk; ++l)
          s = (s + mulm(X[static_cast<size_t>(i * rk + l)], Y[static_cast<size_t>(l * n + j)], p)) % p;
        A[static_cast<size_t>(i * n + j)] = s;
      }
  }
  return A;
}

struct Case {
  std::uint64_t p;
  int n;
  Mat in;
  std::uint64_t want;
  Mat out;
};

TEST(LinalgDet64s, DocumentedCases) {
  const Case cases[] = {
      {7, 0, {3, 4, 5}, 1, {3, 4, 5}},
      {7, -3, {3, 4, 5}, 1, {3, 4, 5}},
      {kP63, 0, {}, 1, {}},
      {7, 1, {5}, 5, {1}},
      {kP63, 1, {kP63 - 1}, kP63 - 1, {1}},
      {7, 1, {0}, 0, {0}},
      {7, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {7, 3, {0, 2, 3, 0, 5, 6, 0, 1, 3}, 0, {0, 2, 3, 0, 5, 6, 0, 1, 3}},
      {7, 2, {2, 3, 4, 5}, 5, {1, 5, 0, 1}},
      {7, 2, {0, 1, 1, 0}, 6, {1, 0, 0, 1}},
      {kP63, 2, {0, 1, 1, 0}, kP63 - 1, {1, 0, 0, 1}},
      {2, 2, {0, 1, 1, 0}, 1, {1, 0, 0, 1}},
      {7, 3, {0, 2, 3, 4, 5, 6, 0, 1, 3}, 2, {1, 3, 5, 0, 1, 5, 0, 0, 1}},
      {7, 3, {1, 2, 3, 4, 5, 6, 0, 1, 3}, 4, {1, 2, 3, 0, 1, 2, 0, 0, 1}},
      {7, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, 0, {1, 2, 3, 0, 1, 2, 0, 0, 0}},
      // Zero column in the middle: rows 0..1 final, the rest partly eliminated.
      {7, 3, {1, 2, 3, 1, 2, 5, 2, 4, 1}, 0, {1, 2, 3, 0, 0, 2, 0, 0, 2}},
  };
  for (const Case &c : cases) {
    Mat A = c.in;
    EXPECT_EQ(det64s(A.data(), c.n, c.p), c.want) << "p=" << c.p << " n=" << c.n << " A=" << show(c.in, c.n);
    EXPECT_EQ(A, c.out) << "p=" << c.p << " n=" << c.n << " A=" << show(c.in, c.n) << " left "
                        << show(A, c.n);
  }
}

// Only the words of the matrix are touched: guards on both sides survive.
TEST(LinalgDet64s, WritesOnlyTheMatrix) {
  const std::uint64_t seed = moddet_test::test_seed(0x11a1);
  Rng rng(seed);
  for (int n = 1; n <= 9; ++n) {
    const size_t nn = static_cast<size_t>(n * n);
    Mat buf(nn + 16, 0xdeadbeefcafef00du);
    Mat A = random_matrix(rng, n, kP63, 2);
    std::copy(A.begin(), A.end(), buf.begin() + 8);
    det64s(buf.data() + 8, n, kP63);
    for (size_t g = 0; g < 8; ++g) {
      EXPECT_EQ(buf[g], 0xdeadbeefcafef00du) << "seed=" << seed << " n=" << n;
      EXPECT_EQ(buf[nn + 8 + g], 0xdeadbeefcafef00du) << "seed=" << seed << " n=" << n;
    }
  }
}

// Result against the exact integer determinant, end state against the
// independent elimination and, for non-zero results, the factorisation check.
TEST(LinalgDet64s, RandomAgainstExactDeterminant) {
  const std::uint64_t seed = moddet_test::test_seed(0xde7);
  Rng rng(seed);
  int nonzero = 0, zero = 0, exchanged = 0;
  for (std::uint64_t p : kPrimes) {
    for (int n = 0; n <= 12; ++n) {
      for (int kind = 0; kind < 5; ++kind) {
        for (int rep = 0; rep < 4; ++rep) {
          const Mat in = random_matrix(rng, n, p, kind);
          Mat A = in;
          const std::uint64_t got = det64s(A.data(), n, p);
          const std::string ctx = "seed=" + std::to_string(seed) + " p=" + std::to_string(p) +
                                  " n=" + std::to_string(n) + " A=" + show(in, n);
          ASSERT_EQ(got, exact_det_mod(in, n, p)) << ctx;
          const auto ref = reference_elimination(in, n, p);
          ASSERT_EQ(got, ref.first) << ctx;
          ASSERT_EQ(A, ref.second) << ctx << " left " << show(A, n);
          if (got != 0 && n > 0) {
            ASSERT_TRUE(is_lu_factor(in, A, n, p, got)) << ctx << " left " << show(A, n);
            ++nonzero;
          } else if (n > 0) {
            ++zero;
          }
          if (n >= 2 && in[0] == 0 && got != 0) ++exchanged;
        }
      }
    }
  }
  // The generator must reach every path it is meant to reach.
  EXPECT_GT(nonzero, 500);
  EXPECT_GT(zero, 200);
  EXPECT_GT(exchanged, 50);
}

// With a composite modulus a pivot without inverse gets inverse 0 and the
// elimination goes on; the result and the state follow that rule exactly.
TEST(LinalgDet64s, CompositeModulusFollowsTheEliminationRule) {
  const std::uint64_t seed = moddet_test::test_seed(0xc0de);
  Rng rng(seed);
  const std::uint64_t moduli[] = {
      4, 6, 10, 12, 1u << 20, std::uint64_t{1} << 62, (std::uint64_t{1} << 63) - 1};
  for (std::uint64_t m : moduli) {
    for (int n = 1; n <= 8; ++n) {
      for (int rep = 0; rep < 20; ++rep) {
        const Mat in = random_matrix(rng, n, m, rep % 3);
        Mat A = in;
        const std::uint64_t got = det64s(A.data(), n, m);
        const auto ref = reference_elimination(in, n, m);
        const std::string ctx =
            "seed=" + std::to_string(seed) + " m=" + std::to_string(m) + " A=" + show(in, n);
        ASSERT_EQ(got, ref.first) << ctx;
        ASSERT_EQ(A, ref.second) << ctx << " left " << show(A, n);
      }
    }
  }
}

}  // namespace
