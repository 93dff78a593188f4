// The black-box pipeline end to end: callBB, NewtonInverses, interp2var2. The
// coefficient grid it leaves, evaluated off the grid, must equal tdet64s of
// the generator vector with the point substituted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::Rng;
using Vec = std::vector<std::uint64_t>;
using moddet_test::show;
using namespace moddet_test::poly;

// Entries of the order-m matrix that position k (from 1) fills, capped at m:
// a bound on the degree of the determinant in a variable at k.
std::int64_t degree_bound(int k, int m) { return std::min<std::int64_t>(k == 1 ? m : 2 * (m - k + 1), m); }

std::uint64_t tdet(const Vec &t, std::uint64_t p) {
  Vec W(t.size() * t.size());
  return tdet64s(t.data(), static_cast<int>(t.size()), p, W.data());
}

// A residue not among the first n points.
std::uint64_t off_grid(Rng &rng, const Vec &X, size_t n, std::uint64_t p) {
  for (;;) {
    std::uint64_t v = rng.edgy(p);
    if (std::find(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(n), v) ==
        X.begin() + static_cast<std::ptrdiff_t>(n))
      return v;
  }
}

TEST(Pipeline, MatchesTdetOffTheGrid) {
  const std::uint64_t seed = moddet_test::test_seed(31337);
  Rng rng(seed);
  // 2 cannot supply a point off a grid of two points; every other prime can
  // for the orders it gets below.
  const std::uint64_t primes[] = {3, 5, 7, 11, 13, 101, 65521, 4294967291u, 1152921504606846883u, kP63};
  int fallbacks = 0, shared = 0;
  for (std::uint64_t p : primes) {
    const int m_cap = static_cast<int>(std::min<std::uint64_t>(12, p - 2));
    for (int trial = 0; trial < 24; ++trial) {
      const int m = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(m_cap)));
      const int i1 = 1 + static_cast<int>(rng.below(m));
      const int i2 = rng.below(4) == 0 ? i1 : 1 + static_cast<int>(rng.below(m));
      // i1 = i2 leaves a polynomial in the second variable only; nx may be
      // anything up to ny (beyond, small primes run out of off-grid points).
      const std::int64_t ny = degree_bound(i2, m);
      const std::int64_t nx = i1 == i2 ? std::min<std::int64_t>(static_cast<std::int64_t>(rng.below(3)), ny)
                                       : degree_bound(i1, m);
      const std::int64_t top = std::max(nx, ny);
      Vec g(m);
      for (auto &e : g) e = rng.below(3) == 0 ? 0 : rng.edgy(p);
      if (trial % 3 == 0) g[0] = 0;  // zero first pivot: the dense fallback
      if (g[0] == 0) ++fallbacks;
      if (i1 == i2) ++shared;
      const Vec X = distinct_points(rng, static_cast<size_t>(top) + 1, p);
      Vec Q(X.size()), V(static_cast<size_t>((nx + 1) * (ny + 1)));
      ASSERT_EQ(callBB(g.data(), m, i1, i2, nx, ny, X.data(), V.data(), p, 0), (nx + 1) * (ny + 1));
      NewtonInverses(X.data(), top + 1, Q.data(), p);
      interp2var2(0, 0, nx, ny, top, X.data(), Q.data(), V.data(), p);

      const std::string ctx = "seed " + std::to_string(seed) + " p " + std::to_string(p) + " g " + show(g) +
                              " i1 " + std::to_string(i1) + " i2 " + std::to_string(i2) + " X " + show(X);
      if (i1 == i2) {
        for (std::int64_t j = 0; j <= ny; ++j)
          for (std::int64_t i = 1; i <= nx; ++i) ASSERT_EQ(V[i + j * (nx + 1)], 0u) << ctx;
      }
      for (int k = 0; k < 6; ++k) {
        const std::uint64_t u = off_grid(rng, X, static_cast<size_t>(nx) + 1, p);
        const std::uint64_t w = off_grid(rng, X, static_cast<size_t>(ny) + 1, p);
        Vec t = g;
        t[i1 - 1] = u;
        t[i2 - 1] = w;
        ASSERT_EQ(ref_eval2(V, nx, ny, u, w, p), tdet(t, p)) << ctx << " at " << u << ',' << w;
      }
    }
  }
  EXPECT_GT(fallbacks, 20);
  EXPECT_GT(shared, 10);
}

// The determinant of the order-2 matrix [[u, w], [w, u]] is u^2 - w^2.
TEST(Pipeline, OrderTwoCoefficients) {
  const std::uint64_t p = 7;
  const Vec g = {0, 0}, X = {0, 1, 2};
  Vec Q(3), V(9);
  EXPECT_EQ(callBB(g.data(), 2, 1, 2, 2, 2, X.data(), V.data(), p, 0), 9);
  NewtonInverses(X.data(), 3, Q.data(), p);
  interp2var2(0, 0, 2, 2, 2, X.data(), Q.data(), V.data(), p);
  Vec want(9, 0);
  want[2] = 1;          // u^2
  want[0 + 2 * 3] = 6;  // -w^2
  EXPECT_EQ(V, want);
}

}  // namespace
