// The subproduct-tree interpolation against the Newton form it replaces from
// kTreeCrossover points on, and its polynomial kernels against schoolbook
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

// interp_tree and NewtonInterp4 against interp_newton: the degree, all n
// words of c, the words past c[n-1], the values left as they were, and
// c aliasing y.
void check_same(const Vec &x, const Vec &y, std::uint64_t p, const std::string &ctx) {
  const auto n = static_cast<std::int64_t>(x.size());
  Vec q(x.size() + 1, kJunk);
  NewtonInverses(x.data(), n, q.data(), p);
  Vec want(x.size() + 2, kJunk);
  const std::int64_t dw = md::interp_newton(x.data(), y.data(), q.data(), n, want.data(), p);
  Vec got(x.size() + 2, kJunk);
  const Vec keep = y;
  EXPECT_EQ(md::interp_tree(x.data(), y.data(), n, got.data(), p), dw) << ctx;
  EXPECT_EQ(got, want) << ctx;
  EXPECT_EQ(y, keep) << ctx;
  Vec alias = y;
  alias.resize(x.size() + 2, kJunk);
  EXPECT_EQ(md::interp_tree(x.data(), alias.data(), n, alias.data(), p), dw) << ctx << " aliased";
  EXPECT_EQ(alias, want) << ctx << " aliased";
  Vec api(x.size() + 2, kJunk);
  EXPECT_EQ(NewtonInterp4(x.data(), y.data(), q.data(), n, api.data(), p), dw) << ctx << " NewtonInterp4";
  EXPECT_EQ(api, want) << ctx << " NewtonInterp4";
}

// Every count of a leaf and around it, the crossover, and a deep tree;
// degrees n - 1, below n, 0 and the zero polynomial.
TEST(InterpTree, MatchesNewtonForm) {
  const auto seed = test_seed(401);
  Rng g(seed);
  const std::int64_t X = md::kTreeCrossover;
  const std::int64_t counts[] = {0, 1, 2, 3, 15, 16, 17, 31, 33, 64, 100, X - 1, X, X + 1, 1000};
  for (std::uint64_t p : {kP63, std::uint64_t{4611686018427387847u}, std::uint64_t{4294967291u}}) {
    for (std::int64_t n : counts) {
      const Vec x = distinct_points(g, static_cast<std::size_t>(n), p);
      for (long deg : {static_cast<long>(n) - 1, static_cast<long>(n) / 2, 0L, -1L}) {
        const std::string ctx = "seed " + std::to_string(seed) + " p " + std::to_string(p) + " n " +
                                std::to_string(n) + " deg " + std::to_string(deg);
        const Vec y = deg == static_cast<long>(n) - 1 ? [&] {
          Vec v(x.size());
          for (auto &e : v) e = g.edgy(p);
          return v;
        }()
                                                      : values_of_degree(g, x, deg, p);
        check_same(x, y, p, ctx);
        if (HasFailure()) return;
      }
    }
  }
  // A small prime with every residue a point.
  const Vec x = distinct_points(g, 101, 101);
  Vec y(101);
  for (auto &e : y) e = g.below(101);
  check_same(x, y, 101, "p 101, all residues");
}

// interp2var2 with a tree for a pass (one made per pass, used for every
// column or row) against the same passes by the Newton form, below, at and
// above the crossover in either variable; a and b are ignored.
TEST(InterpTree, BivariateMatchesNewtonPasses) {
  const auto seed = test_seed(405);
  Rng g(seed);
  const std::int64_t X = md::kTreeCrossover;
  const std::pair<std::int64_t, std::int64_t> grids[] = {{X + 10, 3}, {2, X + 5}, {X - 1, X}, {X, 0}};
  for (const auto &[nx, ny] : grids) {
    const std::int64_t top = std::max(nx, ny);
    const Vec x = distinct_points(g, static_cast<std::size_t>(top + 1), kP63);
    Vec q(x.size());
    NewtonInverses(x.data(), top + 1, q.data(), kP63);
    const std::size_t stride = static_cast<std::size_t>(nx + 1);
    Vec V(stride * static_cast<std::size_t>(ny + 1));
    for (auto &e : V) e = g.edgy(kP63);
    Vec want = V, col(static_cast<std::size_t>(ny + 1)), coef(x.size());
    for (std::size_t i = 0; i < stride; ++i) {
      for (std::size_t j = 0; j < col.size(); ++j) col[j] = want[i + j * stride];
      md::interp_newton(x.data(), col.data(), q.data(), ny + 1, coef.data(), kP63);
      for (std::size_t j = 0; j < col.size(); ++j) want[i + j * stride] = coef[j];
    }
    for (std::size_t j = 0; j < col.size(); ++j)
      md::interp_newton(x.data(), want.data() + j * stride, q.data(), nx + 1, want.data() + j * stride, kP63);
    interp2var2(7, 9, nx, ny, top, x.data(), q.data(), V.data(), kP63);
    EXPECT_EQ(V, want) << "seed " << seed << " grid " << nx << " x " << ny;
  }
}

// Equal points stop the tree with the line and status 1, also through
// NewtonInterp4 with a table made for other points.
TEST(InterpTree, EqualPointsStop) {
  const auto seed = test_seed(402);
  Rng g(seed);
  const std::size_t n = static_cast<std::size_t>(md::kTreeCrossover) + 7;
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 1}, {n - 2, n - 1}, {0, n - 1}, {5, 300}};
  for (const auto &[i, j] : pairs) {
    Vec x = distinct_points(g, n, kP63), y(n, 3), q(n, 1), c(n);
    x[j] = x[i];
    const auto res = run_in_child([&] {
      NewtonInterp4(x.data(), y.data(), q.data(), static_cast<std::int64_t>(n), c.data(), kP63);
      std::printf("returned\n");
    });
    EXPECT_TRUE(res.exited) << i << " " << j;
    EXPECT_EQ(res.status, 1) << i << " " << j;
    EXPECT_EQ(res.out, "x coordinates must be distinct\n") << i << " " << j;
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
    NewtonInterp4(w, w + n, w, n, w + 2 * n, kP63);
    std::printf("returned\n");
  });
  std::free(w);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "out of memory\n");
}
#endif

Vec naive_mul(const Vec &a, const Vec &b, std::uint64_t p) {
  Vec c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      c[i + j] = static_cast<std::uint64_t>((c[i + j] + static_cast<u128>(a[i]) * b[j]) % p);
  return c;
}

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
      EXPECT_EQ(c, naive_mul(a, b, p)) << "seed " << seed << " " << na << " x " << nb;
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
                                                         {64, 32}, {65, 32}, {400, 200}};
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
