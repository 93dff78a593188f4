// interpTree64s and interp2varTree64s (the subproduct tree, and the Newton
// form with its own table) against NewtonInverses with NewtonInterp4 and
// interp2var2, and the tree's polynomial kernels against schoolbook
// arithmetic in 128 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/interp.hpp"
#include "interp/poly.hpp"
#include "moddet.h"
#include "support/child.hpp"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"

namespace {

namespace md = moddet::detail;
using moddet_test::kP63;
using moddet_test::Rng;
using moddet_test::run_in_child;
using moddet_test::test_seed;
using Vec = std::vector<std::uint64_t>;
using md::u128;

constexpr std::uint64_t kJunk = 0xdeadbeefcafef00du;

// n distinct residues below p, with 0 and p - 1 among them when n allows.
Vec distinct_points(Rng &g, std::size_t n, std::uint64_t p) {
  Vec x;
  if (n >= 2) x = {0, p - 1};
  while (x.size() < n) {
    const std::uint64_t v = g.below(p);
    if (std::find(x.begin(), x.end(), v) == x.end()) x.push_back(v);
  }
  x.resize(n);
  std::shuffle(x.begin(), x.end(), g.gen);
  return x;
}

// Values of a random polynomial of degree `deg` (-1: zero) at x.
Vec values_of_degree(Rng &g, const Vec &x, long deg, std::uint64_t p) {
  Vec coef(static_cast<std::size_t>(deg + 1));
  for (auto &c : coef) c = g.edgy(p);
  if (deg >= 0 && coef.back() == 0) coef.back() = 1;
  Vec y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    u128 v = 0;
    for (long k = deg; k >= 0; --k) v = (v * x[i] + coef[static_cast<std::size_t>(k)]) % p;
    y[i] = static_cast<std::uint64_t>(v);
  }
  return y;
}

// NewtonInverses then NewtonInterp4: the reference for every faster way.
struct Reference {
  Vec c;  // n words, then two kJunk
  std::int64_t d;
};
Reference newton_reference(const Vec &x, const Vec &y, std::uint64_t p) {
  const auto n = static_cast<std::int64_t>(x.size());
  Vec q(x.size() + 1, kJunk);
  NewtonInverses(x.data(), n, q.data(), p);
  Reference r{Vec(x.size() + 2, kJunk), 0};
  r.d = NewtonInterp4(x.data(), y.data(), q.data(), n, r.c.data(), p);
  return r;
}

// interpTree64s and the tree itself (at any count) against the reference:
// the degree, all n words of c, the words past c[n-1], the values left as
// they were, and c aliasing y.
void check_same(const Vec &x, const Vec &y, std::uint64_t p, const std::string &ctx) {
  const auto n = static_cast<std::int64_t>(x.size());
  const Reference want = newton_reference(x, y, p);
  const Vec keep = y;
  Vec got(x.size() + 2, kJunk);
  EXPECT_EQ(interpTree64s(x.data(), y.data(), n, got.data(), p), want.d) << ctx;
  EXPECT_EQ(got, want.c) << ctx;
  EXPECT_EQ(y, keep) << ctx;
  Vec alias = y;
  alias.resize(x.size() + 2, kJunk);
  EXPECT_EQ(interpTree64s(x.data(), alias.data(), n, alias.data(), p), want.d) << ctx << " aliased";
  EXPECT_EQ(alias, want.c) << ctx << " aliased";
  Vec tree(x.size() + 2, kJunk);
  EXPECT_EQ(md::interp_tree(x.data(), y.data(), n, tree.data(), p), want.d) << ctx << " tree";
  EXPECT_EQ(tree, want.c) << ctx << " tree";
}

Vec random_values(Rng &g, std::size_t n, std::uint64_t p) {
  Vec v(n);
  for (auto &e : v) e = g.edgy(p);
  return v;
}

// Every count of a leaf and around it, both crossovers, a deep tree;
// degrees n - 1, below n, 0 and the zero polynomial.
TEST(InterpTree, MatchesNewtonForm) {
  const auto seed = test_seed(401);
  Rng g(seed);
  const std::int64_t X = md::kTreeCrossover, P = md::kPassCrossover;
  const std::int64_t counts[] = {0, 1, 2, 3, 15, 16, 17, 31, 33, P - 1, P, P + 1, X - 1, X, X + 1, 300, 1000};
  for (std::uint64_t p : {kP63, std::uint64_t{4611686018427387847u}, std::uint64_t{4294967291u}}) {
    for (std::int64_t n : counts) {
      const Vec x = distinct_points(g, static_cast<std::size_t>(n), p);
      for (long deg : {static_cast<long>(n) - 1, static_cast<long>(n) / 2, 0L, -1L}) {
        const std::string ctx = "seed " + std::to_string(seed) + " p " + std::to_string(p) + " n " +
                                std::to_string(n) + " deg " + std::to_string(deg);
        const Vec y =
            deg == static_cast<long>(n) - 1 ? random_values(g, x.size(), p) : values_of_degree(g, x, deg, p);
        check_same(x, y, p, ctx);
        if (HasFailure()) return;
      }
    }
  }
  // A small prime with every residue a point, and one long vector.
  const Vec x = distinct_points(g, 101, 101);
  check_same(x, random_values(g, 101, 101), 101, "p 101, all residues");
  const Vec xl = distinct_points(g, 4000, kP63);
  check_same(xl, random_values(g, 4000, kP63), kP63, "n 4000");
}

// TreePlan::evaluate gives f(x_i) as Horner's rule in 128 bits does, across
// the leaf size and for f of lower degree; the master polynomial vanishes at
// every point and 1 / M'(x_i) times M'(x_i) is 1.
TEST(InterpTree, EvaluateAtThePointsAndTheMaster) {
  const auto seed = test_seed(402);
  Rng g(seed);
  for (std::uint64_t p : {kP63, std::uint64_t{65521}})
    for (std::int64_t n : {1, 2, 16, 17, 33, 100, 300, 1000}) {
      const Vec x = distinct_points(g, static_cast<std::size_t>(n), p);
      const md::TreePlan plan(x.data(), n, p);
      Vec f = random_values(g, x.size(), p);
      if (n > 3) std::fill(f.begin() + n / 2, f.end(), 0);
      Vec y(x.size(), kJunk);
      plan.evaluate(f.data(), y.data());
      const std::uint64_t *M = plan.master(), *winv = plan.inverse_derivatives();
      for (std::size_t i = 0; i < x.size(); ++i) {
        std::uint64_t want = 0, mv = 1, dv = 0;
        for (std::size_t k = x.size(); k-- > 0;) want = static_cast<std::uint64_t>((static_cast<u128>(want) * x[i] + f[k]) % p);
        // M(x_i) with M[n] = 1, and M'(x_i).
        for (std::size_t k = x.size(); k-- > 0;) {
          dv = static_cast<std::uint64_t>((static_cast<u128>(dv) * x[i] + mv) % p);
          mv = static_cast<std::uint64_t>((static_cast<u128>(mv) * x[i] + M[k]) % p);
        }
        ASSERT_EQ(y[i], want) << "seed " << seed << " p " << p << " n " << n << " point " << i;
        ASSERT_EQ(mv, 0u) << "p " << p << " n " << n << " point " << i;
        ASSERT_EQ(static_cast<std::uint64_t>(static_cast<u128>(dv) * winv[i] % p), 1u) << "n " << n << " point " << i;
      }
    }
}

// The table interpTree64s makes with one inversion is NewtonInverses's, word
// for word, q[0] and the words past n - 1 untouched.
TEST(InterpTree, OneInversionTableIsNewtonInverses) {
  const auto seed = test_seed(407);
  Rng g(seed);
  for (std::uint64_t p : {kP63, std::uint64_t{101}}) {
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 9, 100}) {
      const Vec x = distinct_points(g, n, p);
      Vec want(n + 1, kJunk), got(n + 1, kJunk), scratch(n + 1);
      NewtonInverses(x.data(), static_cast<std::int64_t>(n), want.data(), p);
      md::newton_table(x.data(), static_cast<std::int64_t>(n), got.data(), scratch.data(), p);
      EXPECT_EQ(got, want) << "seed " << seed << " p " << p << " n " << n;
    }
  }
}

// NewtonInterp4 is the Newton form at every count: it reads q, so a table
// made for other points gives the Newton form's (wrong) answer for that
// table, not the interpolant.
TEST(InterpTree, NewtonInterp4ReadsItsTableAtAnyCount) {
  const auto seed = test_seed(406);
  Rng g(seed);
  for (std::int64_t n : {std::int64_t{300}, std::int64_t{1000}}) {
    const std::size_t un = static_cast<std::size_t>(n);
    const Vec x = distinct_points(g, un, kP63), other = distinct_points(g, un, kP63);
    const Vec y = random_values(g, un, kP63);
    Vec q(un);
    NewtonInverses(other.data(), n, q.data(), kP63);
    Vec got(un), want(un);
    const std::int64_t d = NewtonInterp4(x.data(), y.data(), q.data(), n, got.data(), kP63);
    EXPECT_EQ(d, md::interp_newton(x.data(), y.data(), q.data(), n, want.data(), kP63)) << n;
    EXPECT_EQ(got, want) << "seed " << seed << " n " << n;
    Reference right = newton_reference(x, y, kP63);
    right.c.resize(un);
    EXPECT_NE(got, right.c) << "a wrong table changed nothing at n " << n;
  }
}

// interp2varTree64s against NewtonInverses then interp2var2: each pass by a
// tree or by the Newton form (at and around both crossovers, few and many
// vectors), degenerate grids, and equal results on a grid it leaves alone.
TEST(InterpTree, BivariateMatchesNewtonPasses) {
  const auto seed = test_seed(405);
  Rng g(seed);
  const std::int64_t X = md::kTreeCrossover, P = md::kPassCrossover, K = md::kPassVectors;
  const std::pair<std::int64_t, std::int64_t> grids[] = {
      {0, 0},     {1, 1},         {0, 5}, {5, 0},     {X + 10, 3},    {2, X + 5}, {X - 1, X}, {X, 0},
      {K - 1, P}, {K - 1, P - 1}, {K, P}, {K, P - 1}, {P - 1, K - 1}, {P, K - 1}, {P, P},     {300, 200}};
  for (const auto &[nx, ny] : grids) {
    const std::int64_t top = std::max(nx, ny);
    const Vec x = distinct_points(g, static_cast<std::size_t>(top + 1), kP63);
    Vec q(x.size(), kJunk);
    NewtonInverses(x.data(), top + 1, q.data(), kP63);
    const std::size_t stride = static_cast<std::size_t>(nx + 1);
    Vec V(stride * static_cast<std::size_t>(ny + 1));
    for (auto &e : V) e = g.edgy(kP63);
    Vec want = V;
    interp2var2(0, 0, nx, ny, top, x.data(), q.data(), want.data(), kP63);
    V.push_back(kJunk);
    interp2varTree64s(nx, ny, x.data(), V.data(), kP63);
    EXPECT_EQ(V.back(), kJunk) << "grid " << nx << " x " << ny;
    V.pop_back();
    EXPECT_EQ(V, want) << "seed " << seed << " grid " << nx << " x " << ny;
  }
}

struct StopCase {
  const char *what;
  std::size_t n;     // points
  std::size_t i, j;  // x[j] = x[i]
};

// Equal points stop interpTree64s (either way) and interp2varTree64s (either
// way, equal points in either pass) with the line and status 1; so does
// NewtonInterp4 at a count where interpTree64s takes the tree, whatever
// table it is given.
TEST(InterpTree, EqualPointsStop) {
  const auto seed = test_seed(402);
  Rng g(seed);
  const std::size_t X = static_cast<std::size_t>(md::kTreeCrossover);
  const StopCase cases[] = {{"Newton, 2 points", 2, 0, 1},           {"Newton, first and last", 50, 0, 49},
                            {"Newton, inside", 50, 7, 30},           {"tree, first two", X + 7, 0, 1},
                            {"tree, last two", X + 7, X + 5, X + 6}, {"tree, inside", X + 7, 5, X}};
  const auto expect_stop = [](const moddet_test::ChildResult &res, const std::string &ctx) {
    EXPECT_TRUE(res.exited) << ctx;
    EXPECT_EQ(res.status, 1) << ctx;
    EXPECT_EQ(res.out, "x coordinates must be distinct\n") << ctx;
  };
  for (const StopCase &k : cases) {
    Vec x = distinct_points(g, k.n, kP63), y(k.n, 3), q(k.n, 1), c(k.n);
    x[k.j] = x[k.i];
    const auto n = static_cast<std::int64_t>(k.n);
    expect_stop(run_in_child([&] {
                  interpTree64s(x.data(), y.data(), n, c.data(), kP63);
                  std::printf("returned\n");
                }),
                std::string("interpTree64s ") + k.what);
    expect_stop(run_in_child([&] {
                  NewtonInterp4(x.data(), y.data(), q.data(), n, c.data(), kP63);
                  std::printf("returned\n");
                }),
                std::string("NewtonInterp4 ") + k.what);
    // The grid of n x 4 points meets the equal points in its row pass, 4 x n
    // in its column pass.
    for (const bool rows : {true, false}) {
      const std::int64_t other = std::min<std::int64_t>(3, n - 1);
      const std::int64_t nx = rows ? n - 1 : other, ny = rows ? other : n - 1;
      Vec V(static_cast<std::size_t>((nx + 1) * (ny + 1)), 5);
      expect_stop(run_in_child([&] {
                    interp2varTree64s(nx, ny, x.data(), V.data(), kP63);
                    std::printf("returned\n");
                  }),
                  std::string("interp2varTree64s ") + (rows ? "rows " : "columns ") + k.what);
    }
  }
}

#ifndef MODDET_TEST_ASAN
// The tree's words beyond a cap on the address space stop the call before
// any point is read. Not under ASan, which ignores the cap.
TEST(InterpTree, MissingTreeStops) {
  const std::int64_t n = std::int64_t{1} << 21;
  // Zero pages of calloc's mapping: address space, but no memory touched.
  auto *w = static_cast<std::uint64_t *>(std::calloc(3 * static_cast<std::size_t>(n), 8));
  ASSERT_NE(w, nullptr);
  const auto res = run_in_child([&] {
    moddet_test::cap_address_space_near_current();
    interpTree64s(w, w + n, n, w + 2 * n, kP63);
    std::printf("returned\n");
  });
  std::free(w);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "out of memory\n");
}
#endif

// Products of every shape the tree makes (balanced, one longer, long by
// short) across the Karatsuba threshold, with all-(p-1) operands.
TEST(PolyKernels, ProductsAgainstSchoolbook) {
  const auto seed = test_seed(403);
  Rng g(seed);
  const std::uint64_t p = kP63;
  const md::PolyMod m{p, recip1(p)};
  const std::pair<std::int64_t, std::int64_t> sizes[] = {{1, 1},    {5, 3},     {23, 23},  {24, 24},
                                                         {25, 24},  {47, 48},   {100, 99}, {129, 7},
                                                         {200, 60}, {257, 256}, {300, 31}, {513, 512}};
  for (const auto &[na, nb] : sizes) {
    for (int rep = 0; rep < 3; ++rep) {
      Vec a(static_cast<std::size_t>(na)), b(static_cast<std::size_t>(nb));
      for (auto &e : a) e = rep == 0 ? p - 1 : g.edgy(p);
      for (auto &e : b) e = rep == 0 ? p - 1 : g.edgy(p);
      Vec c(a.size() + b.size() - 1, kJunk),
          s(static_cast<std::size_t>(md::poly_scratch_words(std::max(na, nb))));
      md::poly_mul(c.data(), a.data(), na, b.data(), nb, s.data(), m);
      EXPECT_EQ(c, moddet_test::poly::ref_mul(a, b, p)) << "seed " << seed << " " << na << " x " << nb;
    }
  }
}

// Middle products by a monic R across the transforms' thresholds (degree
// 128, operand 256) against the coefficients k .. nx-1 of the schoolbook
// product of x and R reversed (sum_j x[i+j] R_j is the coefficient i + k).
TEST(PolyKernels, MiddleProductsAgainstSchoolbook) {
  const auto seed = test_seed(405);
  Rng g(seed);
  for (const std::uint64_t p : {std::uint64_t{3}, std::uint64_t{65521}, kP63}) {
    const md::PolyMod m{p, recip1(p)};
    const std::pair<std::int64_t, std::int64_t> sizes[] = {{1, 0},     {5, 4},     {9, 1},     {255, 127},
                                                           {256, 127}, {256, 128}, {257, 128}, {600, 300},
                                                           {1000, 999}, {513, 128}};
    for (const auto &[nx, k] : sizes) {
      Vec x(static_cast<std::size_t>(nx)), lo(static_cast<std::size_t>(k));
      for (auto &e : x) e = g.edgy(p);
      for (auto &e : lo) e = g.edgy(p);
      Vec R = lo;
      R.push_back(1 % p);
      std::reverse(R.begin(), R.end());
      const Vec full = moddet_test::poly::ref_mul(x, R, p);
      const Vec want(full.begin() + k, full.begin() + nx);
      Vec out(static_cast<std::size_t>(nx - k + 1), kJunk),
          s(static_cast<std::size_t>(md::poly_scratch_words(nx)));
      md::poly_middle(out.data(), x.data(), nx, lo.data(), k, s.data(), m);
      EXPECT_EQ(out.back(), kJunk) << "wrote past the middle";
      out.pop_back();
      EXPECT_EQ(out, want) << "seed " << seed << " p " << p << " " << nx << " by " << k;
    }
  }
}

// f mod M for monic M, against f - q M = r checked with schoolbook
// products: deg r < k and f - r a multiple of M (by long division in 128 bits).
TEST(PolyKernels, RemaindersAgainstLongDivision) {
  const auto seed = test_seed(404);
  Rng g(seed);
  const std::uint64_t p = kP63;
  const md::PolyMod m{p, recip1(p)};
  const std::pair<std::int64_t, std::int64_t> sizes[] = {{1, 1},   {3, 5},   {8, 4},    {9, 4},
                                                         {64, 32}, {65, 32}, {400, 200},
                                                         // the product form of the second half
                                                         {511, 255}, {512, 256}, {513, 256}, {1201, 600}};
  for (const auto &[nf, k] : sizes) {
    Vec f(static_cast<std::size_t>(nf)), lo(static_cast<std::size_t>(k));
    for (auto &e : f) e = g.edgy(p);
    for (auto &e : lo) e = g.edgy(p);
    // Long division, one coefficient at a time.
    Vec w = f;
    for (std::int64_t top = nf - 1; top >= k; --top) {
      const std::uint64_t qt = w[static_cast<std::size_t>(top)];
      w[static_cast<std::size_t>(top)] = 0;
      for (std::int64_t i = 0; i < k; ++i) {
        auto &e = w[static_cast<std::size_t>(top - k + i)];
        e = static_cast<std::uint64_t>((e + p - static_cast<u128>(qt) * lo[static_cast<std::size_t>(i)] % p) %
                                       p);
      }
    }
    w.resize(static_cast<std::size_t>(k), 0);
    Vec r(static_cast<std::size_t>(k), kJunk),
        s(static_cast<std::size_t>(md::poly_scratch_words(std::max(nf, k))));
    md::poly_rem(r.data(), f.data(), nf, lo.data(), k, s.data(), m);
    EXPECT_EQ(r, w) << "seed " << seed << " " << nf << " mod " << k;
    Vec inplace = f;
    inplace.resize(std::max<std::size_t>(f.size(), static_cast<std::size_t>(k)), kJunk);
    md::poly_rem(inplace.data(), inplace.data(), nf, lo.data(), k, s.data(), m);
    inplace.resize(static_cast<std::size_t>(k));
    EXPECT_EQ(inplace, w) << "seed " << seed << " in place " << nf << " mod " << k;
  }
}

}  // namespace
