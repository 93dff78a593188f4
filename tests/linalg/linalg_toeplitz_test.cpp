// filltoeplitz and tdet64s: the dense layout, the words written, and the
// determinant against exact integer arithmetic (GMP).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "moddet.h"
#include "support/rng.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using Vec = std::vector<std::uint64_t>;

constexpr std::uint64_t kGuard = 0x5a5a5a5a5a5a5a5au;

std::string show(const Vec& v) {
  std::ostringstream os;
  os << "(";
  for (size_t i = 0; i < v.size(); ++i) os << (i ? " " : "") << v[i];
  os << ")";
  return os.str();
}

// The exact determinant over Z by fraction-free elimination, reduced mod p.
std::uint64_t exact_det_mod(const Vec& A, int n, std::uint64_t p) {
  if (n <= 0) return 1;
  std::vector<mpz_class> M(A.size());
  for (size_t i = 0; i < A.size(); ++i) M[i] = static_cast<unsigned long>(A[i]);
  auto at = [&](int i, int j) -> mpz_class& { return M[static_cast<size_t>(i * n + j)]; };
  mpz_class prev = 1;
  int sign = 1;
  for (int k = 0; k < n; ++k) {
    int i = k;
    while (i < n && at(i, k) == 0) ++i;
    if (i == n) return 0;
    if (i != k) {
      for (int j = 0; j < n; ++j) std::swap(at(i, j), at(k, j));
      sign = -sign;
    }
    for (int r = k + 1; r < n; ++r) {
      for (int j = k + 1; j < n; ++j) {
        at(r, j) = at(r, j) * at(k, k) - at(r, k) * at(k, j);
        mpz_divexact(at(r, j).get_mpz_t(), at(r, j).get_mpz_t(), prev.get_mpz_t());
      }
      at(r, k) = 0;
    }
    prev = at(k, k);
  }
  mpz_class d = sign * at(n - 1, n - 1), pm(static_cast<unsigned long>(p)), r;
  mpz_fdiv_r(r.get_mpz_t(), d.get_mpz_t(), pm.get_mpz_t());
  return r.get_ui();
}

Vec toeplitz_by_definition(const Vec& t, int n) {
  Vec M(static_cast<size_t>(n * n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) M[static_cast<size_t>(i * n + j)] = t[static_cast<size_t>(i > j ? i - j : j - i)];
  return M;
}

Vec random_generator(Rng& rng, int n, std::uint64_t p) {
  Vec t(static_cast<size_t>(n));
  const bool sparse = rng.below(3) == 0;
  for (auto& x : t) x = sparse && rng.below(2) ? 0 : rng.edgy(p);
  return t;
}

TEST(LinalgFillToeplitz, SmallOrders) {
  struct Case {
    Vec t;
    Vec want;
  };
  const Case cases[] = {
      {{9}, {9}},
      {{5, 3}, {5, 3, 3, 5}},
      {{2, 1, 3}, {2, 1, 3, 1, 2, 1, 3, 1, 2}},
      {{0, 7, 0, 4}, {0, 7, 0, 4, 7, 0, 7, 0, 0, 7, 0, 7, 4, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.t.size());
    Vec M(c.want.size(), kGuard);
    filltoeplitz(M.data(), c.t.data(), n);
    EXPECT_EQ(M, c.want) << "t=" << show(c.t);
  }
}

// Every entry is t[|i-j|] whatever M held before, nothing outside the n*n words
// is written, and t is only read.
TEST(LinalgFillToeplitz, EveryEntryAndNothingElse) {
  const std::uint64_t seed = moddet_test::test_seed(0x7e01);
  Rng rng(seed);
  for (int n = 1; n <= 24; ++n) {
    const Vec t = random_generator(rng, n, kP63);
    Vec tcopy = t;
    const size_t nn = static_cast<size_t>(n * n);
    Vec buf(nn + 16);
    for (auto& x : buf) x = rng.word();
    const Vec before = buf;
    filltoeplitz(buf.data() + 8, tcopy.data(), n);
    EXPECT_EQ(tcopy, t) << "seed=" << seed << " n=" << n;
    EXPECT_EQ(Vec(buf.begin() + 8, buf.begin() + 8 + static_cast<long>(nn)), toeplitz_by_definition(t, n))
        << "seed=" << seed << " t=" << show(t);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 8, before.begin())) << "n=" << n;
    EXPECT_TRUE(std::equal(buf.end() - 8, buf.end(), before.end() - 8)) << "n=" << n;
  }
}

TEST(LinalgFillToeplitz, EmptyOrdersWriteNothing) {
  const Vec t = {1, 2, 3};
  for (int n : {0, -1, -7}) {
    Vec M(9, kGuard);
    filltoeplitz(M.data(), t.data(), n);
    EXPECT_EQ(M, Vec(9, kGuard)) << "n=" << n;
    filltoeplitz(nullptr, nullptr, n);  // nothing is read either
  }
}

TEST(LinalgTdet64s, DocumentedCases) {
  struct Case {
    std::uint64_t p;
    Vec t;
    std::uint64_t want;
  };
  const Case cases[] = {
      {7, {4}, 4},
      {kP63, {kP63 - 1}, kP63 - 1},
      {7, {0}, 0},
      {11, {5, 3}, 5},
      {7, {2, 1, 3}, 6},
      {7, {0, 1}, 6},
      {7, {1, 0, 1}, 0},
      {kP63, {0, 1}, kP63 - 1},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.t.size());
    const Vec t = c.t;
    Vec W(static_cast<size_t>(n * n), kGuard);
    EXPECT_EQ(tdet64s(t.data(), n, c.p, W.data()), c.want) << "p=" << c.p << " t=" << show(c.t);
    EXPECT_EQ(t, c.t);
  }
  // The work matrix ends as det64s leaves the filled matrix: p = 7, t = (2, 1, 3).
  const Vec t = {2, 1, 3};
  Vec W(9, kGuard);
  tdet64s(t.data(), 3, 7, W.data());
  EXPECT_EQ(W, (Vec{1, 4, 5, 0, 1, 2, 0, 0, 1}));
}

TEST(LinalgTdet64s, EmptyOrderIsOneAndTouchesNothing) {
  for (int n : {0, -1, -9}) {
    Vec W(4, kGuard);
    const Vec t = {3, 4};
    EXPECT_EQ(tdet64s(t.data(), n, 7, W.data()), 1u) << "n=" << n;
    EXPECT_EQ(W, Vec(4, kGuard));
    EXPECT_EQ(tdet64s(nullptr, n, kP63, nullptr), 1u) << "n=" << n;
  }
}

// The result is the exact determinant of the Toeplitz matrix mod p, the work
// matrix ends as det64s leaves that matrix, and t is unchanged.
TEST(LinalgTdet64s, RandomAgainstExactDeterminant) {
  const std::uint64_t seed = moddet_test::test_seed(0x7de7);
  Rng rng(seed);
  int zeros = 0;
  for (std::uint64_t p : kPrimes) {
    for (int n = 1; n <= 12; ++n) {
      for (int rep = 0; rep < 6; ++rep) {
        const Vec t = random_generator(rng, n, p);
        const Vec tcopy = t;
        Vec W(static_cast<size_t>(n * n));
        for (auto& x : W) x = rng.word();
        const std::uint64_t got = tdet64s(tcopy.data(), n, p, W.data());
        const std::string ctx = "seed=" + std::to_string(seed) + " p=" + std::to_string(p) + " t=" + show(t);
        const Vec M0 = toeplitz_by_definition(t, n);
        ASSERT_EQ(got, exact_det_mod(M0, n, p)) << ctx;
        Vec M = M0;
        ASSERT_EQ(det64s(M.data(), n, p), got) << ctx;
        ASSERT_EQ(W, M) << ctx;
        ASSERT_EQ(tcopy, t) << ctx;
        zeros += got == 0;
      }
    }
  }
  EXPECT_GT(zeros, 20);
}

}  // namespace
