// filltoeplitz and tdet64s: the dense layout, the words written, and the
// determinant against exact integer arithmetic (GMP).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/exact_det.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::show;
using moddet_test::exact::exact_det_mod;
using moddet_test::exact::toeplitz_by_definition;
using Vec = std::vector<std::uint64_t>;

// Fill for output buffers. No expected matrix below contains this word, so an entry the call
// skipped fails the comparison, and for empty orders so does a stray write.
constexpr std::uint64_t kGuard = 0x5a5a5a5a5a5a5a5au;

// About one generator in three is sparse: each of its entries is forced to 0 with chance one half,
// on top of whatever zeros edgy gives. Such vectors make zero pivots and singular matrices common,
// which the zero count in RandomAgainstExactDeterminant needs. n must not be negative, since it is
// cast to an unsigned size.
Vec random_generator(Rng &rng, int n, std::uint64_t p) {
  Vec t(static_cast<size_t>(n));
  const bool sparse = rng.below(3) == 0;
  for (auto &x : t) x = sparse && rng.below(2) ? 0 : rng.edgy(p);
  return t;
}

TEST(LinalgFillToeplitz, SmallOrders) {
  struct Case {
    Vec t;
    Vec want;
  };
  // Rows are listed one after another: for t = (2, 1, 3), row 0 is t itself and row 1 is 1 2 1,
  // from distances 1, 0, 1.
  const Case cases[] = {
      {{9}, {9}},
      {{5, 3}, {5, 3, 3, 5}},
      {{2, 1, 3}, {2, 1, 3, 1, 2, 1, 3, 1, 2}},
      {{0, 7, 0, 4}, {0, 7, 0, 4, 7, 0, 7, 0, 0, 7, 0, 7, 4, 0, 7, 0}},
  };
  for (const Case &c : cases) {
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
    // Eight words of margin on each side of the matrix. They hold random values, saved in before,
    // so a write just outside the n*n words shows up as a change.
    Vec buf(nn + 16);
    for (auto &x : buf) x = rng.word();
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
    // With null pointers a single access would crash the test.
    filltoeplitz(nullptr, nullptr, n);  // nothing is read either
  }
}

TEST(LinalgTdet64s, DocumentedCases) {
  struct Case {
    std::uint64_t p;
    Vec t;
    std::uint64_t want;
  };
  // By hand for t = (2, 1, 3): 2*(4-1) - 1*(2-3) + 3*(1-6) = -8, which is 6 mod 7. For (1, 0, 1)
  // the first and last rows are equal, hence 0.
  const Case cases[] = {
      {7, {4}, 4},       {kP63, {kP63 - 1}, kP63 - 1},
      {7, {0}, 0},       {11, {5, 3}, 5},
      {7, {2, 1, 3}, 6}, {7, {0, 1}, 6},
      {7, {1, 0, 1}, 0}, {kP63, {0, 1}, kP63 - 1},
  };
  for (const Case &c : cases) {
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
  // Each pivot row is scaled to a leading 1 and the entries below it are cleared. Row 0 times 4,
  // the inverse of 2, gives 1 4 5; row 1 becomes 0 5 3, then 0 1 2; row 2 ends with pivot 2. The
  // pivots 2, 5 and 2 multiply to 20, which is 6 mod 7.
  EXPECT_EQ(W, (Vec{1, 4, 5, 0, 1, 2, 0, 0, 1}));
}

TEST(LinalgTdet64s, EmptyOrderIsOneAndTouchesNothing) {
  for (int n : {0, -1, -9}) {
    Vec W(4, kGuard);
    const Vec t = {3, 4};
    EXPECT_EQ(tdet64s(t.data(), n, 7, W.data()), 1u) << "n=" << n;
    EXPECT_EQ(W, Vec(4, kGuard));
    // The determinant of an empty matrix is 1, returned even without arrays.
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
        // Random contents show that the result does not depend on what W held.
        for (auto &x : W) x = rng.word();
        const std::uint64_t got = tdet64s(tcopy.data(), n, p, W.data());
        const std::string ctx = "seed=" + std::to_string(seed) + " p=" + std::to_string(p) + " t=" + show(t);
        const Vec M0 = toeplitz_by_definition(t, n);
        ASSERT_EQ(got, exact_det_mod(M0, n, p)) << ctx;
        // det64s works in place, so it gets a copy, which afterwards is the reference for W.
        Vec M = M0;
        ASSERT_EQ(det64s(M.data(), n, p), got) << ctx;
        ASSERT_EQ(W, M) << ctx;
        ASSERT_EQ(tcopy, t) << ctx;
        zeros += got == 0;
      }
    }
  }
  // Keeps the test from passing without enough singular cases.
  EXPECT_GT(zeros, 20);
}

}  // namespace
