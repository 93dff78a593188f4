// solveVandermondeT64s and its batch form against Gaussian elimination on the
// transposed Vandermonde matrix in 128-bit arithmetic, over primes from 2 to
// just below 2^63 with edge values; the batch against single solves; the stop
// on equal values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/words.hpp"

namespace {

using moddet_test::invm;
using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::mulm;
using moddet_test::addm;
using moddet_test::subm;
using moddet_test::Rng;
using moddet_test::run_in_child;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;

constexpr std::uint64_t kJunk = 0xdeadbeefcafef00du;

// The solution of sum_j c_j m_j^e = v_e by elimination on the t x t matrix
// A[e][j] = m_j^e with the right-hand side beside it. Requires distinct m.
Vec gauss(const Vec &m, const Vec &v, std::uint64_t p) {
  const std::size_t t = m.size();
  std::vector<Vec> A(t, Vec(t + 1));
  for (std::size_t j = 0; j < t; ++j) {
    std::uint64_t w = 1 % p;
    for (std::size_t e = 0; e < t; ++e, w = mulm(w, m[j], p)) A[e][j] = w;
  }
  for (std::size_t e = 0; e < t; ++e) A[e][t] = v[e];
  for (std::size_t col = 0; col < t; ++col) {
    std::size_t piv = col;
    while (A[piv][col] == 0) ++piv;  // exists: the matrix is invertible
    std::swap(A[piv], A[col]);
    const std::uint64_t inv = invm(A[col][col], p);
    for (auto &x : A[col]) x = mulm(x, inv, p);
    for (std::size_t row = 0; row < t; ++row) {
      if (row == col || A[row][col] == 0) continue;
      const std::uint64_t f = A[row][col];
      for (std::size_t k = col; k <= t; ++k) A[row][k] = subm(A[row][k], mulm(f, A[col][k], p), p);
    }
  }
  Vec c(t);
  for (std::size_t j = 0; j < t; ++j) c[j] = A[j][t];
  return c;
}

// t distinct residues mod p biased to the edges (t <= p).
Vec distinct(Rng &rng, std::size_t t, std::uint64_t p) {
  Vec m;
  while (m.size() < t) {
    const std::uint64_t x = rng.edgy(p);
    if (std::find(m.begin(), m.end(), x) == m.end()) m.push_back(x);
  }
  return m;
}

Vec solve(const Vec &m, const Vec &v, std::uint64_t p) {
  Vec c(m.size() + 1, kJunk);
  solveVandermondeT64s(m.data(), v.data(), static_cast<std::int64_t>(m.size()), c.data(), p);
  EXPECT_EQ(c.back(), kJunk) << "wrote past c[t-1]";
  c.pop_back();
  return c;
}

struct Worked {
  std::uint64_t p;
  Vec m, v, c;
};

// By hand: 3 + 4z at z = 1, 2 (c = (3, 4) gives v = (7, 11)); the value 0
// among the terms; p = 2 with both residues; a single term.
const Worked kWorked[] = {
    {101, {1, 2}, {7, 11}, {3, 4}},
    {7, {0, 3}, {5, 6}, {3, 2}},  // v0 = 3 + 2, v1 = 0 + 2*3
    {2, {0, 1}, {0, 1}, {1, 1}},
    {2, {1}, {1}, {1}},
    {3, {2, 1}, {2, 1}, {2, 0}},  // 2 * 2 = 1 mod 3
    {kP63, {kP63 - 1}, {5}, {5}},
};

TEST(SolveVandermondeT, WorkedTable) {
  for (const auto &w : kWorked) EXPECT_EQ(solve(w.m, w.v, w.p), w.c) << "p " << w.p << " m " << show(w.m);
}

TEST(SolveVandermondeT, NothingWrittenForEmptySystems) {
  Vec c{kJunk};
  const Vec m{1}, v{1};
  solveVandermondeT64s(m.data(), v.data(), 0, c.data(), 7);
  solveVandermondeTBatch64s(m.data(), v.data(), 1, 0, c.data(), 7);
  solveVandermondeTBatch64s(m.data(), v.data(), -3, 2, c.data(), 7);
  EXPECT_EQ(c[0], kJunk);
}

TEST(SolveVandermondeT, MatchesEliminationOverPrimes) {
  const std::uint64_t seed = moddet_test::test_seed(20261221);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes)
    for (int trial = 0; trial < 12; ++trial) {
      // Sizes across the four-row passes and their tail, capped by p.
      std::size_t t = 1 + rng.below(trial < 8 ? 9 : 40);
      if (t > p) t = static_cast<std::size_t>(p);
      const Vec m = distinct(rng, t, p);
      Vec v(t);
      for (auto &x : v) x = rng.edgy(p);
      EXPECT_EQ(solve(m, v, p), gauss(m, v, p)) << "seed " << seed << " p " << p << " m " << show(m)
                                                << " v " << show(v);
    }
}

TEST(SolveVandermondeT, GivesBackTheTermsOfASparseSum) {
  // Values of sum_j c_j m_j^e from a Horner-free sum, then the solve; long
  // systems, where elimination would be slow.
  const std::uint64_t seed = moddet_test::test_seed(7);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{65521}, std::uint64_t{4611686018427387847u}, kP63})
    for (std::size_t t : {std::size_t{63}, std::size_t{64}, std::size_t{257}, std::size_t{1000}}) {
      const Vec m = distinct(rng, t, p);
      Vec c(t), v(t, 0), pw(t, 1);
      for (auto &x : c) x = rng.edgy(p);
      for (std::size_t e = 0; e < t; ++e)
        for (std::size_t j = 0; j < t; ++j) {
          v[e] = addm(v[e], mulm(c[j], pw[j], p), p);
          pw[j] = mulm(pw[j], m[j], p);
        }
      EXPECT_EQ(solve(m, v, p), c) << "seed " << seed << " p " << p << " t " << t;
    }
}

TEST(SolveVandermondeT, BatchEqualsSingleSolves) {
  const std::uint64_t seed = moddet_test::test_seed(99);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{3}, std::uint64_t{101}, kP63})
    for (std::size_t t : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{17},
                          std::size_t{127}, std::size_t{128}, std::size_t{300}})
      for (std::size_t r : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
        if (t > p) continue;
        const Vec m = distinct(rng, t, p);
        Vec v(t * r);
        for (auto &x : v) x = rng.edgy(p);
        Vec c(t * r + 1, kJunk);
        solveVandermondeTBatch64s(m.data(), v.data(), static_cast<std::int64_t>(t), static_cast<std::int64_t>(r),
                                  c.data(), p);
        EXPECT_EQ(c.back(), kJunk);
        for (std::size_t s = 0; s < r; ++s) {
          const Vec vs(v.begin() + static_cast<std::ptrdiff_t>(s * t), v.begin() + static_cast<std::ptrdiff_t>(s * t + t));
          const Vec cs(c.begin() + static_cast<std::ptrdiff_t>(s * t), c.begin() + static_cast<std::ptrdiff_t>(s * t + t));
          EXPECT_EQ(cs, solve(m, vs, p)) << "seed " << seed << " p " << p << " t " << t << " side " << s;
        }
      }
}

TEST(SolveVandermondeT, StopsOnEqualValues) {
  struct Case {
    std::uint64_t p;
    Vec m;
  };
  Case cases[] = {{7, {3, 3}}, {101, {1, 5, 9, 5}}, {kP63, {0, 2, 4, 6, 8, 10, 0}}, {kP63, {}}, {kP63, {}}};
  // Past the subproduct tree's crossover too, and past its transforms'.
  for (std::uint64_t x = 1; x <= 300; ++x) cases[3].m.push_back(x * x);
  cases[3].m[250] = cases[3].m[17];
  for (std::uint64_t x = 1; x <= 1100; ++x) cases[4].m.push_back(x * x * x);
  cases[4].m[1099] = cases[4].m[0];
  for (const auto &k : cases) {
    const Vec v(k.m.size(), 1);
    Vec c(k.m.size());
    const auto res = run_in_child([&] {
      solveVandermondeT64s(k.m.data(), v.data(), static_cast<std::int64_t>(k.m.size()), c.data(), k.p);
    });
    EXPECT_TRUE(res.exited) << show(k.m);
    EXPECT_EQ(res.status, 1) << show(k.m);
    EXPECT_EQ(res.out, "x coordinates must be distinct\n") << show(k.m);
  }
}

}  // namespace
