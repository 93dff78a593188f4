// Sparse interpolation against black boxes whose expansion the test knows by
// its own arithmetic: random sparse polynomials in 3 to 12 variables, given
// as products so that terms cancel, the generic determinant (n! terms of
// coefficient +-1, evaluated by det64s), its leading minors as outputs of
// different sizes, and the Vandermonde determinant against the expanded
// product of differences. Then the coefficients at further primes, and the
// detection of wrong supports.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "moddet.h"
#include "solve/interpolation/sparse_interp.hpp"
#include "support/rng.hpp"
#include "support/words.hpp"

namespace {

using moddet::solve::PointFunction;
using moddet::solve::sparse_coefficients;
using moddet::solve::sparse_discover;
using moddet::solve::sparse_discover_points;
using moddet::solve::sparse_failure_bound;
using moddet::solve::SparseBounds;
using moddet::solve::SparseOptions;
using moddet::solve::SparsePoly;
using moddet::solve::SparseResult;
using moddet::solve::Support;
using moddet_test::addm;
using moddet_test::kP63;
using moddet_test::mulm;
using moddet_test::powm;
using moddet_test::subm;
using Vec = std::vector<std::uint64_t>;
using Exps = std::vector<std::uint32_t>;

constexpr std::uint64_t kP62 = 4611686018427387847u;  // 2^62 - 57
constexpr std::uint64_t kP61 = 2305843009213693951u;  // 2^61 - 1

// An integer polynomial, exponents to coefficients (no zero entries).
using Ref = std::map<Exps, mpz_class>;

Ref mul(const Ref &a, const Ref &b) {
  Ref c;
  for (const auto &[ea, ca] : a)
    for (const auto &[eb, cb] : b) {
      Exps e(ea.size());
      for (std::size_t l = 0; l < e.size(); ++l) e[l] = ea[l] + eb[l];
      c[e] += ca * cb;
    }
  std::erase_if(c, [](const auto &t) { return t.second == 0; });
  return c;
}

Ref sub(Ref a, const Ref &b) {
  for (const auto &[e, c] : b) a[e] -= c;
  std::erase_if(a, [](const auto &t) { return t.second == 0; });
  return a;
}

std::uint64_t residue(const mpz_class &c, std::uint64_t p) {
  mpz_class r;
  mpz_fdiv_r_ui(r.get_mpz_t(), c.get_mpz_t(), p);
  return r.get_ui();
}

// The value at x modulo p, term by term.
std::uint64_t value(const Ref &f, const std::uint64_t *x, std::uint64_t p) {
  std::uint64_t v = 0;
  for (const auto &[e, c] : f) {
    std::uint64_t t = residue(c, p);
    for (std::size_t l = 0; l < e.size(); ++l) t = mulm(t, powm(x[l], e[l], p), p);
    v = addm(v, t, p);
  }
  return v;
}

// f modulo p as the module returns it: sorted, zero terms left out.
SparsePoly reduce(const Ref &f, int k, std::uint64_t p) {
  SparsePoly g{Support(k), {}};
  for (const auto &[e, c] : f)  // a std::map runs in lexicographic order
    if (residue(c, p) != 0) {
      g.support.push(e);
      g.coef.push_back(residue(c, p));
    }
  return g;
}

// Bounds that hold for f with a margin of `slack` in every variable.
SparseBounds bounds_of(const std::vector<const Ref *> &fs, int k, std::int64_t slack) {
  SparseBounds b{std::vector<std::int64_t>(static_cast<std::size_t>(k), 0), 0};
  for (const Ref *f : fs)
    for (const auto &[e, c] : *f) {
      for (int l = 0; l < k; ++l) b.degree[l] = std::max<std::int64_t>(b.degree[l], e[l]);
      b.total = std::max<std::int64_t>(b.total, std::accumulate(e.begin(), e.end(), std::int64_t{0}));
    }
  for (auto &d : b.degree) d += slack;
  b.total += slack;
  return b;
}

// A random polynomial with `terms` terms in k variables, each exponent below
// `deg`, coefficients in [-50, 50] (some zero draws, so fewer terms).
Ref random_poly(std::mt19937_64 &gen, int k, int terms, unsigned deg) {
  Ref f;
  for (int j = 0; j < terms; ++j) {
    Exps e(static_cast<std::size_t>(k));
    for (auto &x : e) x = gen() % 3 == 0 ? static_cast<std::uint32_t>(gen() % deg) : 0;
    f[e] += static_cast<long>(gen() % 101) - 50;
  }
  std::erase_if(f, [](const auto &t) { return t.second == 0; });
  return f;
}

// A black box of several outputs, each a function of one point; counts the
// points and the largest call.
struct Box {
  int k, outputs;
  std::function<void(std::uint64_t, const std::uint64_t *, std::uint64_t *)> at;  // outputs at one point
  std::uint64_t points = 0, largest = 0;
  PointFunction fn() {
    return [this](std::uint64_t p, std::span<const std::uint64_t> x, std::span<std::uint64_t> out) {
      const std::size_t n = out.size() / static_cast<std::size_t>(outputs);
      EXPECT_EQ(x.size(), n * static_cast<std::size_t>(k));
      for (std::size_t j = 0; j < n; ++j) at(p, x.data() + j * k, out.data() + j * outputs);
      points += n;
      largest = std::max<std::uint64_t>(largest, n);
    };
  }
};

void expect_same(const SparsePoly &got, const SparsePoly &want, const std::string &what) {
  EXPECT_EQ(got.support.size(), want.support.size()) << what;
  EXPECT_TRUE(got.support == want.support) << what;
  EXPECT_EQ(got.coef, want.coef) << what;
}

TEST(SparseInterp, RandomPolynomialsWithCancellation) {
  // f = g h - g h' + r: the black box multiplies, the expansion is the
  // test's; h and h' share terms, so parts of g h cancel.
  const std::uint64_t seed = moddet_test::test_seed(2612);
  std::mt19937_64 gen(seed);
  for (int k = 3; k <= 12; ++k)
    for (std::uint64_t p : {kP62, kP63}) {
      const Ref g = random_poly(gen, k, 4, 3), h = random_poly(gen, k, 5, 3), r = random_poly(gen, k, 6, 4);
      Ref h2 = h;
      for (auto it = h2.begin(); it != h2.end();) it = gen() % 2 ? h2.erase(it) : std::next(it);
      h2[Exps(static_cast<std::size_t>(k), 1)] += 3;
      const Ref f = sub(mul(g, h), mul(g, h2));
      const Ref want = sub(f, sub(Ref{}, r));
      Box box{k, 1, [&](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
                out[0] = addm(subm(mulm(value(g, x, q), value(h, x, q), q), mulm(value(g, x, q), value(h2, x, q), q), q),
                              value(r, x, q), q);
              }};
      const SparseBounds b = bounds_of({&g, &h, &h2, &r}, k, 0);
      SparseBounds bb = b;
      for (auto &d : bb.degree) d *= 2;
      bb.total *= 2;
      std::mt19937_64 rng(seed + static_cast<std::uint64_t>(k));
      const SparseResult res = sparse_discover(box.fn(), k, 1, bb, p, rng);
      ASSERT_TRUE(res.ok) << "seed " << seed << " k " << k << ": " << res.failure;
      expect_same(res.polys[0], reduce(want, k, p), "k " + std::to_string(k) + " seed " + std::to_string(seed));
      EXPECT_EQ(res.evaluations, box.points);
    }
}

TEST(SparseInterp, ZeroAndConstantOutputs) {
  // Three outputs: g h - h g (zero), 7, and x0 x2^2 - 5; also without variables.
  const int k = 3;
  Box box{k, 3, [](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
            const std::uint64_t g = addm(x[0], mulm(x[1], x[2], q), q), h = addm(x[2], 4, q);
            out[0] = subm(mulm(g, h, q), mulm(h, g, q), q);
            out[1] = 7 % q;
            out[2] = subm(mulm(x[0], mulm(x[2], x[2], q), q), 5 % q, q);
          }};
  std::mt19937_64 rng(5);
  const SparseResult res = sparse_discover(box.fn(), k, 3, SparseBounds{{2, 2, 3}, 4}, kP61, rng);
  ASSERT_TRUE(res.ok) << res.failure;
  EXPECT_EQ(res.polys[0].support.size(), 0u);
  expect_same(res.polys[1], reduce(Ref{{Exps{0, 0, 0}, 7}}, k, kP61), "constant");
  expect_same(res.polys[2], reduce(Ref{{Exps{0, 0, 0}, -5}, {Exps{1, 0, 2}, 1}}, k, kP61), "x0 x2^2 - 5");

  Box none{0, 1, [](std::uint64_t q, const std::uint64_t *, std::uint64_t *out) { out[0] = 11 % q; }};
  const SparseResult c = sparse_discover(none.fn(), 0, 1, SparseBounds{{}, 0}, 101, rng);
  ASSERT_TRUE(c.ok) << c.failure;
  ASSERT_EQ(c.polys[0].support.size(), 1u);
  EXPECT_EQ(c.polys[0].coef, Vec{11});
}

// The generic n x n matrix, x_{ij} = point[i*n + j]: its leading minors of
// orders 1..n as outputs (the last is the determinant), each by det64s.
Box generic_minors(int n) {
  return Box{n * n, n, [n](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
               for (int r = 1; r <= n; ++r) {
                 Vec A(static_cast<std::size_t>(r * r));
                 for (int i = 0; i < r; ++i)
                   for (int j = 0; j < r; ++j) A[i * r + j] = x[i * n + j];
                 out[r - 1] = det64s(A.data(), r, q);
               }
             }};
}

// The Leibniz expansion of the leading r x r minor in the n*n variables.
Ref leibniz(int n, int r) {
  std::vector<int> perm(static_cast<std::size_t>(r));
  std::iota(perm.begin(), perm.end(), 0);
  Ref f;
  do {
    int inversions = 0;
    for (int a = 0; a < r; ++a)
      for (int b = a + 1; b < r; ++b) inversions += perm[a] > perm[b];
    Exps e(static_cast<std::size_t>(n * n), 0);
    for (int i = 0; i < r; ++i) e[i * n + perm[i]] = 1;
    f[e] = inversions % 2 ? -1 : 1;
  } while (std::next_permutation(perm.begin(), perm.end()));
  return f;
}

TEST(SparseInterp, GenericDeterminantAndItsLeadingMinors) {
  for (int n : {3, 4})
    for (std::uint64_t p : {std::uint64_t{1000003}, kP63}) {
      Box box = generic_minors(n);
      const SparseBounds b{std::vector<std::int64_t>(static_cast<std::size_t>(n * n), 1), n};
      std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 31 + p);
      SparseOptions opts;
      opts.batch = 7;  // many calls, as a schedule would split them
      const SparseResult res = sparse_discover(box.fn(), n * n, n, b, p, rng, opts);
      ASSERT_TRUE(res.ok) << "n " << n << " p " << p << ": " << res.failure;
      for (int r = 1; r <= n; ++r)
        expect_same(res.polys[r - 1], reduce(leibniz(n, r), n * n, p),
                    "n " + std::to_string(n) + " minor " + std::to_string(r) + " p " + std::to_string(p));
      EXPECT_EQ(res.polys[n - 1].support.size(), n == 3 ? 6u : 24u);
      EXPECT_EQ(res.evaluations, box.points);
      EXPECT_LE(res.evaluations, sparse_discover_points(b, n == 3 ? 6 : 24, opts.checks)) << n;
      EXPECT_LE(box.largest, 7u);
    }
}

TEST(SparseInterp, VandermondeIsTheProductOfDifferences) {
  for (int n : {3, 4, 5}) {
    // V[i][j] = x_i^j; det V = prod_{i<j} (x_j - x_i), expanded here.
    Ref want{{Exps(static_cast<std::size_t>(n), 0), 1}};
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        Exps xi(static_cast<std::size_t>(n), 0), xj(static_cast<std::size_t>(n), 0);
        xi[i] = xj[j] = 1;
        want = mul(want, Ref{{xj, 1}, {xi, -1}});
      }
    Box box{n, 1, [n](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
              Vec A(static_cast<std::size_t>(n * n));
              for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) A[i * n + j] = powm(x[i], static_cast<std::uint64_t>(j), q);
              out[0] = det64s(A.data(), n, q);
            }};
    const SparseBounds b{std::vector<std::int64_t>(static_cast<std::size_t>(n), n - 1), n * (n - 1) / 2};
    std::mt19937_64 rng(static_cast<std::uint64_t>(n));
    const SparseResult res = sparse_discover(box.fn(), n, 1, b, kP62, rng);
    ASSERT_TRUE(res.ok) << "n " << n << ": " << res.failure;
    expect_same(res.polys[0], reduce(want, n, kP62), "Vandermonde n " + std::to_string(n));
  }
}

TEST(SparseInterp, CoefficientsAtFurtherPrimes) {
  // Supports found modulo one prime give the coefficients modulo others
  // from max t evaluations and the checks.
  const std::uint64_t seed = moddet_test::test_seed(77);
  std::mt19937_64 gen(seed);
  for (int k : {3, 6, 10}) {
    const Ref f = random_poly(gen, k, 30, 4), g = random_poly(gen, k, 12, 3);
    Box box{k, 2, [&](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
              out[0] = value(f, x, q);
              out[1] = value(g, x, q);
            }};
    std::mt19937_64 rng(seed ^ static_cast<std::uint64_t>(k));
    const SparseResult found = sparse_discover(box.fn(), k, 2, bounds_of({&f, &g}, k, 1), kP63, rng);
    ASSERT_TRUE(found.ok) << found.failure;
    const std::vector<Support> supports{found.polys[0].support, found.polys[1].support};
    for (std::uint64_t p : {kP62, kP61, std::uint64_t{1000003}}) {
      box.points = 0;
      SparseOptions opts;
      opts.checks = 1;
      const SparseResult res = sparse_coefficients(box.fn(), k, 2, supports, p, rng, opts);
      ASSERT_TRUE(res.ok) << "k " << k << " p " << p << ": " << res.failure;
      // The support's order, coefficient zero modulo p where it is.
      for (int o = 0; o < 2; ++o) {
        const Ref &h = o == 0 ? f : g;
        ASSERT_EQ(res.polys[o].coef.size(), supports[o].size());
        for (std::size_t j = 0; j < supports[o].size(); ++j) {
          const Exps e(supports[o][j].begin(), supports[o][j].end());
          EXPECT_EQ(res.polys[o].coef[j], residue(h.at(e), p)) << "k " << k << " p " << p << " term " << j;
        }
      }
      EXPECT_EQ(res.evaluations, std::max(supports[0].size(), supports[1].size()) + 1);
      EXPECT_EQ(box.points, res.evaluations);
    }
    // A support without one of its terms: the check at a fresh point refuses.
    Support short0(k);
    for (std::size_t j = 1; j < supports[0].size(); ++j) short0.push(supports[0][j]);
    const SparseResult bad = sparse_coefficients(box.fn(), k, 2, {short0, supports[1]}, kP62, rng);
    EXPECT_FALSE(bad.ok) << "k " << k;
    EXPECT_EQ(bad.failure, "a check at a random point disagrees");
  }
}

TEST(SparseInterp, ATinyPrimeFailsVisibly) {
  // Modulo 17 the anchor often cancels a coefficient, and without the step
  // checks the scheme then builds a wrong support; the checks at fresh
  // points must refuse it. Eight checks: a wrong result passes with
  // probability <= (3/17)^8 < 1e-6 each time.
  const int n = 3;
  Box box{n, 1, [](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
            std::uint64_t v = 1 % q;
            for (int i = 0; i < n; ++i)
              for (int j = i + 1; j < n; ++j) v = mulm(v, subm(x[j], x[i], q), q);
            out[0] = v;
          }};
  Ref want{{Exps(n, 0), 1}};
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      Exps xi(n, 0), xj(n, 0);
      xi[i] = xj[j] = 1;
      want = mul(want, Ref{{xj, 1}, {xi, -1}});
    }
  const std::uint64_t p = 17;
  const SparsePoly truth = reduce(want, n, p);
  SparseOptions opts;
  opts.step_checks = false;
  opts.attempts = 1;
  opts.checks = 8;
  int refused = 0, right = 0;
  for (std::uint64_t s = 0; s < 60; ++s) {
    std::mt19937_64 rng(s);
    const SparseResult res = sparse_discover(box.fn(), n, 1, SparseBounds{{2, 2, 2}, 3}, p, rng, opts);
    if (!res.ok) {
      refused += res.failure == "a check at a random point disagrees";
      continue;
    }
    ++right;
    EXPECT_TRUE(res.polys[0].support == truth.support && res.polys[0].coef == truth.coef) << "seed " << s;
  }
  EXPECT_GT(refused, 0);  // refused by the fresh points, not by a step's own test
  EXPECT_GT(right, 0);
  // With the step checks and retries the same prime still ends right or
  // refused, never wrong.
  for (std::uint64_t s = 0; s < 20; ++s) {
    std::mt19937_64 rng(s);
    SparseOptions strict;
    strict.checks = 8;
    const SparseResult res = sparse_discover(box.fn(), n, 1, SparseBounds{{2, 2, 2}, 3}, p, rng, strict);
    if (res.ok) {
      EXPECT_TRUE(res.polys[0].support == truth.support && res.polys[0].coef == truth.coef) << s;
    }
  }
}

TEST(SparseInterp, RefusesWhatTheBoundsRuleOut) {
  // x0^2 x1 against bounds that leave it out, and a prime with fewer
  // residues than a variable's degree needs values.
  struct Case {
    SparseBounds bounds;
    std::uint64_t p;
    const char *failure;
  };
  const Case cases[] = {
      {{{5, 1}, 6}, 5, "the prime is too small for the degree bounds"},
      {{{2, 1}, 2}, kP63, "a term beyond the degree bounds"},
      {{{1, 1}, 3}, kP63, "a term outside the support"},
  };
  Box box{2, 1, [](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) {
            out[0] = mulm(mulm(x[0], x[0], q), x[1], q);
          }};
  for (const auto &c : cases) {
    std::mt19937_64 rng(1);
    const SparseResult res = sparse_discover(box.fn(), 2, 1, c.bounds, c.p, rng);
    EXPECT_FALSE(res.ok) << c.failure;
    EXPECT_EQ(res.failure, c.failure);
    EXPECT_EQ(res.attempts, 3);
  }
}

TEST(SparseInterp, SameResultWhateverTheBatch) {
  Box box = generic_minors(3);
  const SparseBounds b{std::vector<std::int64_t>(9, 1), 3};
  std::vector<SparseResult> runs;
  for (std::size_t batch : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
    std::mt19937_64 rng(42);
    SparseOptions opts;
    opts.batch = batch;
    runs.push_back(sparse_discover(box.fn(), 9, 3, b, kP63, rng, opts));
    ASSERT_TRUE(runs.back().ok);
  }
  for (const auto &r : runs) {
    EXPECT_EQ(r.evaluations, runs[0].evaluations);
    for (int o = 0; o < 3; ++o) expect_same(r.polys[o], runs[0].polys[o], "batch");
  }
}

// Threads solve a step's sides in groups: the same support, coefficients and
// evaluations for every count. Three variables of degree up to 19 and
// hundreds of terms, so that the last step has over 256 terms (the threshold
// of the groups) and many sides.
TEST(SparseInterp, SameResultWhateverTheThreads) {
  const std::uint64_t seed = moddet_test::test_seed(2613);
  std::mt19937_64 gen(seed);
  Ref f;
  for (int j = 0; j < 700; ++j) {
    Exps e(3);
    for (auto &x : e) x = static_cast<std::uint32_t>(gen() % 20);
    f[e] += static_cast<long>(gen() % 1001) - 500;
  }
  std::erase_if(f, [](const auto &t) { return t.second == 0; });
  Box box{3, 1, [&](std::uint64_t q, const std::uint64_t *x, std::uint64_t *out) { out[0] = value(f, x, q); }};
  const SparseBounds b = bounds_of({&f}, 3, 1);
  std::vector<SparseResult> runs;
  for (int threads : {1, 3, 8}) {
    std::mt19937_64 rng(seed);
    SparseOptions opts;
    opts.threads = threads;
    runs.push_back(sparse_discover(box.fn(), 3, 1, b, kP63, rng, opts));
    ASSERT_TRUE(runs.back().ok) << "seed " << seed << " threads " << threads << ": " << runs.back().failure;
  }
  expect_same(runs[0].polys[0], reduce(f, 3, kP63), "one thread, seed " + std::to_string(seed));
  for (const auto &r : runs) {
    EXPECT_EQ(r.evaluations, runs[0].evaluations);
    expect_same(r.polys[0], runs[0].polys[0], "threads, seed " + std::to_string(seed));
  }
}

TEST(SparseInterp, DiscoveryPointsBound) {
  // 1 anchor + sum_v min(D_v, total) (terms + 1) + checks.
  struct Case {
    SparseBounds bounds;
    std::uint64_t terms;
    int checks;
    std::uint64_t want;
  };
  const Case cases[] = {{{{}, 0}, 1, 2, 3},
                        {{{1, 1, 1}, 3}, 4, 2, 1 + 3 * 5 + 2},
                        {{{5, 0, 2}, 3}, 10, 0, 1 + 3 * 11 + 2 * 11},
                        {{{4, 4}, 6}, 0, 1, 1 + 4 + 4 + 1}};
  for (const auto &c : cases) EXPECT_EQ(sparse_discover_points(c.bounds, c.terms, c.checks), c.want) << c.want;
}

TEST(SparseInterp, FailureBound) {
  struct Case {
    std::int64_t total;
    std::uint64_t p;
    int checks;
    double want;
  };
  const Case cases[] = {{0, 7, 2, 0.0}, {6, 13, 1, 6.0 / 13}, {6, 13, 2, 36.0 / 169},
                        {20, 7, 3, 1.0}, {5, 101, 0, 1.0},    {8, std::uint64_t{1} << 62, 2, 0x1p-118}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(sparse_failure_bound(c.total, c.p, c.checks), c.want) << c.total << ' ' << c.p << ' ' << c.checks;
}

}  // namespace
