// callBB and interp2var2 one at a time: the worked examples, degenerate grids,
// the grid layout, and differential checks against the shared references
// (the column-by-column elimination, a bivariate Horner).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::run_in_child;
using Vec = std::vector<std::uint64_t>;
using moddet_test::show;
using namespace moddet_test::poly;

constexpr std::uint64_t kJunk = 0xdeadbeefcafef00du;

// det of the symmetric Toeplitz matrix of t modulo the prime p, by the shared
// column-by-column elimination.
std::uint64_t ref_toeplitz_det(Vec t, std::uint64_t p) {
  for (auto &e : t) e %= p;
  const int n = static_cast<int>(t.size());
  Vec a = moddet_test::exact::toeplitz_by_definition(t, n);
  return moddet_test::exact::column_elim(a.data(), n, p);
}

// ---- callBB ----

TEST(CallBB, WorkedExample) {
  const Vec g = {2, 0, 3}, x = {1, 5};
  Vec v(4, kJunk);
  EXPECT_EQ(callBB(g.data(), 3, 2, 3, 1, 1, x.data(), v.data(), 7, 10), 14);
  EXPECT_EQ(v, (Vec{4, 5, 6, 3}));
  EXPECT_EQ(g, (Vec{2, 0, 3})) << "g is read only";
  EXPECT_EQ(x, (Vec{1, 5}));
}

TEST(CallBB, DegenerateGrids) {
  const Vec g = {2, 0, 3}, x = {1, 5, 4};
  struct Case {
    std::int64_t nx, ny, count, want;
  };
  // Nothing is evaluated or written for a negative bound, whatever the other.
  const Case none[] = {{-1, 1, 10, 10}, {-1, -1, 0, 0}, {2, -1, 7, 7}, {INT64_MIN, 3, -5, -5}, {0, -1, 3, 3}};
  for (const Case &c : none) {
    Vec v(12, kJunk);
    EXPECT_EQ(callBB(g.data(), 3, 2, 3, c.nx, c.ny, x.data(), v.data(), 7, c.count), c.want)
        << c.nx << ' ' << c.ny;
    EXPECT_EQ(v, Vec(12, kJunk)) << c.nx << ' ' << c.ny;
  }
  // One point: (x0, x0) = (1, 1), generator (2, 1, 1), det = 4 mod 7.
  Vec v = {kJunk, kJunk};
  EXPECT_EQ(callBB(g.data(), 3, 2, 3, 0, 0, x.data(), v.data(), 7, 41), 42);
  EXPECT_EQ(v, (Vec{4, kJunk}));
}

TEST(CallBB, OrderOneAndSharedPosition) {
  // m = 1, i1 = i2 = 1: the matrix is the single entry x_j.
  const Vec one = {0}, x = {3, 6, 2};
  Vec v(6, kJunk);
  EXPECT_EQ(callBB(one.data(), 1, 1, 1, 2, 1, x.data(), v.data(), 7, 0), 6);
  EXPECT_EQ(v, (Vec{3, 3, 3, 6, 6, 6}));

  // i1 = i2 in general: the second store wins, so each row is constant and
  // equals the determinant with x_j alone at the shared position.
  const std::uint64_t p = 101;
  const Vec g = {5, 0, 7, 1, 9}, pts = {0, 1, 2, 3, 4};
  Vec grid(4 * 5, kJunk);
  EXPECT_EQ(callBB(g.data(), 5, 2, 2, 3, 4, pts.data(), grid.data(), p, 0), 20);
  for (std::int64_t j = 0; j <= 4; ++j) {
    Vec t = g;
    t[1] = pts[j];
    for (std::int64_t i = 0; i <= 3; ++i) EXPECT_EQ(grid[i + j * 4], ref_toeplitz_det(t, p)) << i << ' ' << j;
  }
}

// Every grid entry is the determinant at its point, in the layout
// i + j*(nx+1); zero entries make the fast method fall back.
TEST(CallBB, MatchesReferenceDeterminants) {
  const std::uint64_t seed = moddet_test::test_seed(4242);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int trial = 0; trial < 8; ++trial) {
      const int m = 1 + static_cast<int>(rng.below(9));
      const int i1 = 1 + static_cast<int>(rng.below(m)), i2 = 1 + static_cast<int>(rng.below(m));
      const auto nx = static_cast<std::int64_t>(rng.below(4)), ny = static_cast<std::int64_t>(rng.below(4));
      Vec g(m), x(static_cast<size_t>(std::max(nx, ny)) + 1);
      for (auto &e : g) e = rng.below(3) == 0 ? 0 : rng.edgy(p);
      for (auto &e : x) e = rng.edgy(p);  // callBB does not need distinct points
      const Vec g0 = g, x0 = x;
      Vec v(static_cast<size_t>((nx + 1) * (ny + 1)), kJunk);
      const std::int64_t count = static_cast<std::int64_t>(rng.below(1000));
      ASSERT_EQ(callBB(g.data(), m, i1, i2, nx, ny, x.data(), v.data(), p, count),
                count + (nx + 1) * (ny + 1));
      ASSERT_EQ(g, g0);
      ASSERT_EQ(x, x0);
      for (std::int64_t j = 0; j <= ny; ++j)
        for (std::int64_t i = 0; i <= nx; ++i) {
          Vec t = g;
          t[i1 - 1] = x[i];
          t[i2 - 1] = x[j];
          ASSERT_EQ(v[i + j * (nx + 1)], ref_toeplitz_det(t, p))
              << "seed " << seed << " p " << p << " g " << show(g) << " i1 " << i1 << " i2 " << i2 << " x "
              << show(x) << " at " << i << ',' << j;
        }
    }
  }
}

// ---- interp2var2 ----

TEST(Interp2var2, WorkedExampleAndConstants) {
  const Vec X = {0, 1};
  Vec Q(2);
  NewtonInverses(X.data(), 2, Q.data(), 7);
  Vec V = {2, 2, 2, 3};  // u*w + 2 at (0,0), (1,0), (0,1), (1,1)
  interp2var2(-1, 123456789, 1, 1, 1, X.data(), Q.data(), V.data(), 7);
  EXPECT_EQ(V, (Vec{2, 0, 0, 1}));

  // A grid of one value k: the constant k.
  const Vec X3 = {4, 0, 6, 2};
  Vec Q3(4);
  NewtonInverses(X3.data(), 4, Q3.data(), 7);
  Vec K(4 * 3, 5);
  interp2var2(0, 0, 3, 2, 3, X3.data(), Q3.data(), K.data(), 7);
  Vec want(12, 0);
  want[0] = 5;
  EXPECT_EQ(K, want);

  // nx = ny = 0: the single entry keeps its value; no point or table is read.
  Vec single = {6};
  interp2var2(0, 0, 0, 0, 0, nullptr, nullptr, single.data(), 7);
  EXPECT_EQ(single, (Vec{6}));
}

TEST(Interp2var2, SingleRowAndSingleColumn) {
  const std::uint64_t p = 101;
  const Vec X = {1, 2, 3, 4};
  Vec Q(4);
  NewtonInverses(X.data(), 4, Q.data(), p);
  // 2t^3 + 5 at t = 1..4, once as a column (nx = 0, in w) and once as a row (ny = 0, in u).
  const Vec vals = {7, 21, 59, 32}, coef = {5, 0, 0, 2};
  Vec col = vals, row = vals;
  interp2var2(0, 0, 0, 3, 3, X.data(), Q.data(), col.data(), p);
  interp2var2(0, 0, 3, 0, 3, X.data(), Q.data(), row.data(), p);
  EXPECT_EQ(col, coef);
  EXPECT_EQ(row, coef);
}

// Values of a random polynomial with degree <= nx in u and <= ny in w, with
// some monomials absent, give back exactly its coefficients; any bound,
// including one below max(nx, ny), gives the same grid.
TEST(Interp2var2, RecoversRandomPolynomialsForAnyBound) {
  const std::uint64_t seed = moddet_test::test_seed(90210);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int trial = 0; trial < 10; ++trial) {
      const std::int64_t cap = static_cast<std::int64_t>(std::min<std::uint64_t>(p, 9));
      const auto nx = static_cast<std::int64_t>(rng.below(cap)),
                 ny = static_cast<std::int64_t>(rng.below(cap));
      const std::int64_t top = std::max(nx, ny);
      const Vec X = distinct_points(rng, static_cast<size_t>(top) + 1, p);
      Vec Q(X.size());
      NewtonInverses(X.data(), top + 1, Q.data(), p);
      Vec coef(static_cast<size_t>((nx + 1) * (ny + 1)));
      for (auto &c : coef) c = rng.below(3) == 0 ? 0 : rng.edgy(p);
      Vec grid(coef.size());
      for (std::int64_t j = 0; j <= ny; ++j)
        for (std::int64_t i = 0; i <= nx; ++i)
          grid[i + j * (nx + 1)] = ref_eval2(coef, nx, ny, X[i], X[j], p);
      const std::string ctx = "seed " + std::to_string(seed) + " p " + std::to_string(p) + " nx " +
                              std::to_string(nx) + " ny " + std::to_string(ny) + " X " + show(X);
      for (std::int64_t bound :
           {top, top + 5, top - 1, std::int64_t{0}, std::int64_t{-1}, std::min(nx, ny)}) {
        Vec V = grid;
        interp2var2(static_cast<std::int64_t>(rng.word()), static_cast<std::int64_t>(rng.word()), nx, ny,
                    bound, X.data(), Q.data(), V.data(), p);
        ASSERT_EQ(V, coef) << ctx << " bound " << bound;
      }
    }
  }
}

TEST(Interp2var2, LargeGridWithTinyBound) {
  // A bound far below max(nx, ny) used to overrun the coefficient buffer.
  const std::uint64_t p = kP63;
  const std::int64_t nx = 40, ny = 3;
  Vec X(41), Q(41);
  for (size_t i = 0; i < X.size(); ++i) X[i] = p - 1 - i;
  NewtonInverses(X.data(), 41, Q.data(), p);
  Rng rng(moddet_test::test_seed(5));
  Vec coef(static_cast<size_t>((nx + 1) * (ny + 1)));
  for (auto &c : coef) c = rng.edgy(p);
  Vec V(coef.size());
  for (std::int64_t j = 0; j <= ny; ++j)
    for (std::int64_t i = 0; i <= nx; ++i) V[i + j * (nx + 1)] = ref_eval2(coef, nx, ny, X[i], X[j], p);
  Vec V0 = V;
  interp2var2(0, 0, nx, ny, 0, X.data(), Q.data(), V.data(), p);
  interp2var2(0, 0, nx, ny, nx, X.data(), Q.data(), V0.data(), p);
  EXPECT_EQ(V, coef);
  EXPECT_EQ(V0, coef);
}

TEST(Interp2var2, EqualPointsStop) {
  // Equal points among X[0..ny] (column pass) and among X[0..nx] only (row pass).
  struct Case {
    Vec X;
    std::int64_t nx, ny;
  };
  const Case cases[] = {{{1, 2, 1}, 1, 2}, {{1, 2, 1}, 2, 1}, {{3, 3}, 1, 0}};
  for (const Case &c : cases) {
    auto res = run_in_child([&] {
      Vec Q(c.X.size(), 1), V(static_cast<size_t>((c.nx + 1) * (c.ny + 1)), 2);
      interp2var2(0, 0, c.nx, c.ny, std::max(c.nx, c.ny), c.X.data(), Q.data(), V.data(), 7);
      std::printf("returned\n");
    });
    EXPECT_TRUE(res.exited);
    EXPECT_EQ(res.status, 1) << show(c.X) << ' ' << c.nx << ' ' << c.ny;
    EXPECT_EQ(res.out, "x coordinates must be distinct\n");
  }
}

}  // namespace
