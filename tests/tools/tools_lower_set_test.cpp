// Interpolation on lower sets against an independent reference: a random
// polynomial with its monomials in the set, evaluated term by term in 128-bit
// arithmetic at the set's points, must come back coefficient for coefficient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "solve/interpolation/lower_set.hpp"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"
#include "support/words.hpp"

namespace {

using moddet::solve::Exponents;
using moddet::solve::interpolate_lower_set;
using moddet::solve::lower_set;
using moddet_test::kPrimes;
using moddet_test::Rng;
using Vec = std::vector<std::uint64_t>;
using moddet_test::mulm;
using moddet_test::u128;

struct Shape {
  std::int64_t du, dw, D;
};

// Degenerate zeros, one row or one column, D below, between and above du and dw.
constexpr Shape kShapes[] = {{0, 0, 0},    {0, 0, 9},    {7, 0, 7},  {7, 0, 3},  {7, 0, 20}, {0, 6, 6},
                             {0, 6, 2},    {1, 1, 1},    {1, 1, 2},  {2, 1, 1},  {5, 5, 5},  {6, 4, 3},
                             {6, 4, 5},    {4, 6, 5},    {6, 4, 8},  {6, 4, 10}, {6, 4, 25}, {30, 20, 35},
                             {20, 30, 35}, {40, 40, 40}, {64, 3, 50}};

std::vector<Exponents> brute_set(const Shape &s) {
  std::vector<Exponents> set;
  for (std::int64_t j = 0; j <= s.dw; ++j)
    for (std::int64_t i = 0; i <= s.du; ++i)
      if (i + j <= s.D) set.push_back({static_cast<int>(i), static_cast<int>(j)});
  return set;
}

// sum c[k] u^set[k][0] w^set[k][1] mod p, term by term.
std::uint64_t eval_terms(const std::vector<Exponents> &set, const Vec &c, std::uint64_t u, std::uint64_t w,
                         std::uint64_t p) {
  int top = 0;
  for (const auto &e : set) top = std::max({top, e[0], e[1]});
  Vec pu(top + 1), pw(top + 1);
  pu[0] = pw[0] = 1 % p;
  for (int k = 1; k <= top; ++k) {
    pu[k] = mulm(pu[k - 1], u, p);
    pw[k] = mulm(pw[k - 1], w, p);
  }
  u128 acc = 0;
  for (std::size_t k = 0; k < set.size(); ++k)
    acc = (acc + static_cast<u128>(mulm(c[k], pu[set[k][0]], p)) * pw[set[k][1]]) % p;
  return static_cast<std::uint64_t>(acc);
}

TEST(LowerSet, MatchesDefinitionInEvaluationOrder) {
  for (const auto &s : kShapes) {
    auto want = brute_set(s);
    std::sort(want.begin(), want.end(),
              [](Exponents a, Exponents b) { return std::tie(a[1], a[0]) < std::tie(b[1], b[0]); });
    auto got = lower_set(s.du, s.dw, s.D);
    ASSERT_EQ(got.size(), want.size()) << s.du << ' ' << s.dw << ' ' << s.D;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k][0], want[k][0]) << k;
      EXPECT_EQ(got[k][1], want[k][1]) << k;
    }
  }
  // Order 100 with both symbols bounded by 100: half the square grid.
  EXPECT_EQ(lower_set(100, 100, 100).size(), 5151u);
}

// Every shape, every prime large enough for its points, with random distinct
// points (0 and p - 1 among the likely ones) and with the program's x_k = k + 1.
TEST(InterpolateLowerSet, RecoversRandomPolynomials) {
  const std::uint64_t seed = moddet_test::test_seed(14);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (const auto &s : kShapes) {
      const std::int64_t n = std::max(s.du, s.dw) + 1;
      if (static_cast<std::uint64_t>(n) > p) continue;
      const auto set = lower_set(s.du, s.dw, s.D);
      for (int round = 0; round < 3; ++round) {
        Vec x(n);
        if (round == 0)
          for (std::int64_t k = 0; k < n; ++k) x[k] = static_cast<std::uint64_t>(k + 1) % p;
        else
          x = moddet_test::poly::distinct_points(rng, n, p);
        Vec c(set.size());
        for (auto &v : c) v = rng.edgy(p);
        Vec values(set.size());
        for (std::size_t k = 0; k < set.size(); ++k)
          values[k] = eval_terms(set, c, x[set[k][0]], x[set[k][1]], p);
        interpolate_lower_set(s.du, s.dw, s.D, x, values, p);
        EXPECT_EQ(values, c) << "seed " << seed << " p " << p << " shape " << s.du << ' ' << s.dw << ' '
                             << s.D << " round " << round;
      }
    }
  }
}

}  // namespace

namespace {

using moddet::solve::LowerSetK;
using moddet::solve::lower_set_size;

struct ShapeK {
  std::vector<std::int64_t> bound;
  std::int64_t D;
};

// Zero, one and two variables (the cases the older routes take), then three to
// six with D below, between and above the bounds' sum, and zero bounds.
const std::vector<ShapeK> kShapesK = {
    {{}, 0},           {{}, 5},          {{4}, 4},          {{4}, 2},           {{3, 5}, 4},
    {{1, 1, 1}, 3},    {{2, 3, 1}, 4},   {{4, 4, 4}, 2},    {{5, 0, 3}, 9},     {{6, 5, 4}, 7},
    {{3, 3, 3, 3}, 5}, {{2, 1, 2, 1}, 9}, {{0, 0, 0, 0}, 4}, {{2, 2, 2, 2, 2}, 4}, {{1, 3, 1, 2, 1, 2}, 6},
    {{3, 3, 3, 3, 3, 3}, 2}};

// Every element of the box, in colex order, kept when within the total bound.
std::vector<int> brute_set_k(const ShapeK &s) {
  const std::size_t k = s.bound.size();
  std::vector<int> set, e(k, 0);
  for (;;) {
    std::int64_t sum = 0;
    for (int x : e) sum += x;
    if (sum <= s.D) set.insert(set.end(), e.begin(), e.end());
    std::size_t v = 0;
    while (v < k && e[v] == s.bound[v]) e[v++] = 0;
    if (v == k) return set;
    ++e[v];
  }
}

// sum c[t] prod x[e_v] over the set's elements, term by term.
std::uint64_t eval_set(const std::vector<int> &set, std::size_t k, const Vec &c, const Vec &point,
                       std::uint64_t p) {
  u128 acc = 0;
  for (std::size_t t = 0; t < c.size(); ++t) {
    std::uint64_t m = c[t];
    for (std::size_t v = 0; v < k; ++v)
      for (int a = 0; a < set[t * k + v]; ++a) m = mulm(m, point[v], p);
    acc = (acc + m) % p;
  }
  return static_cast<std::uint64_t>(acc);
}

TEST(LowerSetK, MatchesDefinitionAndCount) {
  for (const ShapeK &s : kShapesK) {
    const std::vector<int> want = brute_set_k(s);
    const std::int64_t size = s.bound.empty() ? 1 : static_cast<std::int64_t>(want.size() / s.bound.size());
    const LowerSetK set(s.bound, s.D, 1 << 20);
    EXPECT_EQ(set.set(), want) << s.bound.size() << " variables, D " << s.D;
    EXPECT_EQ(set.size(), size);
    EXPECT_EQ(lower_set_size(s.bound, s.D, 1 << 20), size);
    // A cap below the size counts to it and builds nothing.
    EXPECT_EQ(lower_set_size(s.bound, s.D, size - 1), size);
    if (size > 1) EXPECT_EQ(LowerSetK(s.bound, s.D, size - 1).size(), 0);
  }
  // Two variables: the same order as the two-variable set.
  for (const Shape &s : kShapes) {
    const auto two = lower_set(s.du, s.dw, s.D);
    const LowerSetK set({s.du, s.dw}, s.D, 1 << 20);
    ASSERT_EQ(set.size(), static_cast<std::int64_t>(two.size()));
    for (std::size_t k = 0; k < two.size(); ++k) {
      EXPECT_EQ(set.set()[2 * k], two[k][0]);
      EXPECT_EQ(set.set()[2 * k + 1], two[k][1]);
    }
  }
  // The generic 5 x 5 matrix's set (25 variables of degree 1, total 5).
  EXPECT_EQ(lower_set_size(std::vector<std::int64_t>(25, 1), 5, 1 << 20), 1 + 25 + 300 + 2300 + 12650 + 53130);
}

TEST(LowerSetK, RecoversRandomPolynomials) {
  const std::uint64_t seed = moddet_test::test_seed(15);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (const ShapeK &s : kShapesK) {
      const LowerSetK set(s.bound, s.D, 1 << 20);
      const std::int64_t n = set.top() + 1;
      if (static_cast<std::uint64_t>(n) > p) continue;
      const std::size_t k = s.bound.size();
      for (int round = 0; round < 3; ++round) {
        Vec x(static_cast<std::size_t>(n));
        if (round == 0)
          for (std::int64_t t = 0; t < n; ++t) x[t] = static_cast<std::uint64_t>(t + 1) % p;
        else
          x = moddet_test::poly::distinct_points(rng, n, p);
        Vec c(static_cast<std::size_t>(set.size()));
        for (auto &v : c) v = rng.edgy(p);
        Vec values(c.size()), point(k);
        for (std::size_t t = 0; t < c.size(); ++t) {
          for (std::size_t v = 0; v < k; ++v) point[v] = x[static_cast<std::size_t>(set.set()[t * k + v])];
          values[t] = eval_set(set.set(), k, c, point, p);
        }
        Vec two = values;
        set.interpolate(x, values, p);
        EXPECT_EQ(values, c) << "seed " << seed << " p " << p << ", " << k << " variables, D " << s.D
                             << " round " << round;
        // Two variables: the same as the two-variable route, word for word.
        if (k == 2) {
          interpolate_lower_set(s.bound[0], s.bound[1], s.D, x, two, p);
          EXPECT_EQ(two, c);
        }
      }
    }
  }
}

}  // namespace
