// NewtonInverses, NewtonInterp4 and poleval: worked tables, round trips from
// random polynomials evaluated in 128-bit arithmetic, aliasing, and the stop on
// equal points.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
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

// The value lies above 2^63, so it cannot be a reduced residue modulo kP63 or any smaller prime. A
// word still holding it was not written.
constexpr std::uint64_t kJunk = 0xdeadbeefcafef00du;

// One hand-worked interpolation modulo p. c has as many words as x, padded with zeros above the
// degree, because the routine fills all n words.
struct Worked {
  std::uint64_t p;
  Vec x, y, q_tail, c;  // q_tail: q[1..n-1]
  std::int64_t degree;
};

// q[i] is the inverse of the product of x[i] - x[j] over j < i. In the first row q[2] =
// 1/((2-0)(2-1)) = 1/2 = 4 mod 7. In the last row 0 - 6 wraps to 1, so q[1] = 1.
const Worked kWorked[] = {
    {7, {0, 1, 2}, {1, 2, 5}, {1, 4}, {1, 0, 1}, 2},                     // X^2 + 1
    {101, {1, 2, 3, 4}, {7, 21, 59, 32}, {1, 51, 17}, {5, 0, 0, 2}, 3},  // 2X^3 + 5
    {7, {3, 5}, {4, 4}, {4}, {4, 0}, 0},                                 // constant
    {7, {3, 5, 6}, {0, 0, 0}, {4, 5}, {0, 0, 0}, -1},                    // zero
    {7, {6, 0, 1, 2}, {5, 0, 2, 4}, {1, 4, 6}, {0, 2, 0, 0}, 1},         // 2X, points wrap
};

TEST(NewtonInterp4, WorkedExamples) {
  for (const Worked &w : kWorked) {
    const auto n = static_cast<std::int64_t>(w.x.size());
    // Starting from junk shows both which words the call writes and that q[0] is left alone.
    Vec q(w.x.size(), kJunk);
    NewtonInverses(w.x.data(), n, q.data(), w.p);
    EXPECT_EQ(q[0], kJunk) << "q[0] is never written";
    EXPECT_EQ(Vec(q.begin() + 1, q.end()), w.q_tail) << "p = " << w.p << " x = " << show(w.x);
    Vec c(w.x.size(), kJunk);
    EXPECT_EQ(NewtonInterp4(w.x.data(), w.y.data(), q.data(), n, c.data(), w.p), w.degree)
        << "p = " << w.p << " y = " << show(w.y);
    EXPECT_EQ(c, w.c) << "p = " << w.p << " y = " << show(w.y);
  }
}

TEST(Poleval, WorkedAndDegenerate) {
  const RECIP r7 = recip1(7);
  const Vec c = {1, 0, 1};  // X^2 + 1
  // 3^2 + 1 = 10, which is 3 mod 7; the next line has 6^2 + 1 = 37, which is 2.
  EXPECT_EQ(poleval(c.data(), 2, 3, 7, r7), 3u);
  EXPECT_EQ(poleval(c.data(), 2, 6, 7, r7), 2u);
  EXPECT_EQ(poleval(c.data(), 2, 0, 7, r7), 1u);
  // Degree -1 reads nothing; degree 0 gives c[0] as stored, whatever x is.
  EXPECT_EQ(poleval(nullptr, -1, 5, 7, r7), 0u);
  // The most negative degree must also count as the zero polynomial; the null pointer would expose
  // any read of a coefficient.
  EXPECT_EQ(poleval(nullptr, INT64_MIN, 5, 7, r7), 0u);
  const Vec k = {42};
  // 42 is 0 mod 7, so getting 42 back shows that a constant is returned without reduction.
  EXPECT_EQ(poleval(k.data(), 0, 3, 7, r7), 42u);
  // A degree below the length ignores the higher words.
  const Vec tail = {2, 3, kJunk};
  EXPECT_EQ(poleval(tail.data(), 1, 4, 7, r7), 0u);  // 2 + 3*4 = 14
}

TEST(NewtonInterp4, CountsBelowTwo) {
  const Vec x = {5}, q = {kJunk};
  // Zero and negative counts mean no points: the degree is -1 and neither output array may be
  // touched.
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    Vec c = {kJunk, kJunk}, y = {3, 4};
    EXPECT_EQ(NewtonInterp4(x.data(), y.data(), q.data(), n, c.data(), 7), -1) << n;
    EXPECT_EQ(c, (Vec{kJunk, kJunk})) << "c untouched for n = " << n;
    Vec qq = {kJunk, kJunk};
    NewtonInverses(x.data(), n, qq.data(), 7);
    EXPECT_EQ(qq, (Vec{kJunk, kJunk})) << n;
  }
  // n = 1 reads neither points nor table.
  const Vec y3 = {3}, y0 = {0};
  Vec c = {kJunk, kJunk};
  EXPECT_EQ(NewtonInterp4(nullptr, y3.data(), nullptr, 1, c.data(), 7), 0);
  EXPECT_EQ(c, (Vec{3, kJunk}));
  // A single zero value is the zero polynomial, so the degree is -1 rather than 0, yet c[0] is
  // still written.
  EXPECT_EQ(NewtonInterp4(nullptr, y0.data(), nullptr, 1, c.data(), 7), -1);
  EXPECT_EQ(c, (Vec{0, kJunk}));
  Vec qq = {kJunk};
  NewtonInverses(nullptr, 1, qq.data(), 7);
  EXPECT_EQ(qq[0], kJunk);
}

// q[i] depends only on x[0] to x[i], so a table built once for 12 points must serve any shorter
// prefix of them.
TEST(NewtonInterp4, TableForMorePointsServesAPrefix) {
  Rng rng(moddet_test::test_seed(11));
  for (std::uint64_t p : {std::uint64_t{101}, std::uint64_t{65521}, kP63}) {
    const Vec x = distinct_points(rng, 12, p);
    Vec q(12);
    NewtonInverses(x.data(), 12, q.data(), p);
    for (std::int64_t n = 1; n <= 12; ++n) {
      Vec y(static_cast<size_t>(n)), c(y.size()), c_own(y.size()), q_own(y.size());
      for (auto &v : y) v = rng.below(p);
      NewtonInverses(x.data(), n, q_own.data(), p);
      // The comparison starts at 1 because NewtonInverses leaves q[0] unwritten, and the two
      // vectors need not agree there.
      for (std::int64_t i = 1; i < n; ++i) ASSERT_EQ(q_own[i], q[i]) << "p = " << p << " i = " << i;
      std::int64_t d = NewtonInterp4(x.data(), y.data(), q.data(), n, c.data(), p);
      EXPECT_EQ(d, NewtonInterp4(x.data(), y.data(), q_own.data(), n, c_own.data(), p));
      EXPECT_EQ(c, c_own) << "p = " << p << " n = " << n;
      for (std::int64_t i = 0; i < n; ++i)
        EXPECT_EQ(ref_eval(c, x[i], p), y[i]) << "p = " << p << " n = " << n << " i = " << i;
    }
  }
}

// Values of a random polynomial of degree d < n give back its coefficients
// and degree, with zeros above d, and c aliased to y gives the same.
TEST(NewtonInterp4, RoundTripsRandomPolynomials) {
  const std::uint64_t seed = moddet_test::test_seed(20240601);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int trial = 0; trial < 60; ++trial) {
      // There are only p distinct residues, so a small prime limits how many points can be drawn.
      const size_t n_max = p < 40 ? static_cast<size_t>(p) : 40;
      const size_t n = 1 + rng.below(n_max);
      const auto d = static_cast<std::int64_t>(rng.below(n + 1)) - 1;  // -1 .. n-1
      Vec coef(n, 0);
      for (std::int64_t k = 0; k <= d; ++k) coef[k] = rng.edgy(p);
      // The leading coefficient is drawn from 1 to p - 1. If it could be zero, the true degree
      // would fall below d and the degree check would fail wrongly.
      if (d >= 0) coef[d] = 1 + rng.below(p - 1);
      if (d >= 0 && rng.below(2)) coef[d] = p - 1;
      const Vec x = distinct_points(rng, n, p);
      Vec y(n);
      for (size_t i = 0; i < n; ++i) y[i] = ref_eval(coef, x[i], p);

      const std::string ctx =
          "seed " + std::to_string(seed) + " p " + std::to_string(p) + " x " + show(x) + " y " + show(y);
      // With junk in c, the zeros above d can match coef only if the routine writes them itself.
      Vec q(n, kJunk), c(n, kJunk);
      const auto nn = static_cast<std::int64_t>(n);
      NewtonInverses(x.data(), nn, q.data(), p);
      ASSERT_EQ(NewtonInterp4(x.data(), y.data(), q.data(), nn, c.data(), p), d) << ctx;
      ASSERT_EQ(c, coef) << ctx;
      // The copy keeps y intact, since the evaluation checks below still need the original values.
      Vec alias = y;
      ASSERT_EQ(NewtonInterp4(x.data(), alias.data(), q.data(), nn, alias.data(), p), d) << ctx;
      ASSERT_EQ(alias, coef) << ctx;
      const RECIP r = recip1(p);
      // For the zero polynomial d is -1, so poleval must give 0 at each point.
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(poleval(c.data(), d, x[i], p, r), y[i]) << ctx;
      for (int k = 0; k < 4; ++k) {
        std::uint64_t t = rng.edgy(p);
        ASSERT_EQ(poleval(c.data(), d, t, p, r), ref_eval(coef, t, p)) << ctx << " at " << t;
      }
    }
  }
}

// Arbitrary values at points crowded just below 2^63 - 25: the polynomial of
// degree < n through them is unique, so evaluating the result checks it.
TEST(NewtonInterp4, ArbitraryValuesNearTheTopPrime) {
  const std::uint64_t seed = moddet_test::test_seed(77);
  Rng rng(seed);
  for (size_t n : {2u, 3u, 17u, 64u, 200u}) {
    Vec x(n), y(n), q(n), c(n);
    for (size_t i = 0; i < n; ++i) {
      // Later points are smaller, so each difference x[i] - x[j] with j < i is negative and has to
      // wrap modulo p.
      x[i] = kP63 - 1 - 2 * i;  // p - 1, p - 3, ...
      y[i] = kP63 - 1 - rng.below(1000);
    }
    const auto nn = static_cast<std::int64_t>(n);
    NewtonInverses(x.data(), nn, q.data(), kP63);
    for (size_t i = 1; i < n; ++i) {
      u128 D = 1;
      // Adding kP63 first keeps the unsigned difference from going below zero, and the sum still
      // fits in 64 bits. For i = 2 the differences are -4 and -2, so D = 8 and q[2] must be the
      // inverse of 8.
      for (size_t j = 0; j < i; ++j) D = D * ((x[i] + kP63 - x[j]) % kP63) % kP63;
      ASSERT_EQ(static_cast<std::uint64_t>(D * q[i] % kP63), 1u) << "n " << n << " i " << i;
    }
    std::int64_t d = NewtonInterp4(x.data(), y.data(), q.data(), nn, c.data(), kP63);
    // The values lie within 1000 of p - 1 and so are nonzero, which rules out the zero polynomial
    // and makes c[d] below a valid index.
    ASSERT_GE(d, 0);
    for (std::int64_t k = d + 1; k < nn; ++k) ASSERT_EQ(c[k], 0u);
    ASSERT_NE(c[d], 0u);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(ref_eval(c, x[i], kP63), y[i]) << "seed " << seed << " n " << n << " i " << i;
  }
}

// Equal points stop the process with the line and status 1, from either
// routine, whatever table NewtonInterp4 receives.
TEST(NewtonFatal, EqualPointsStop) {
  struct Case {
    std::uint64_t p;
    Vec x;
  };
  // Equal neighbours as well as distant pairs, at odd and even positions.
  const Case cases[] = {{7, {3, 5, 3}},
                        {7, {3, 3}},
                        {7, {0, 3, 3}},
                        {7, {0, 1, 2, 5, 5}},
                        {7, {0, 1, 4, 4}},
                        {101, {1, 2, 3, 4, 2}},
                        {kP63, {kP63 - 1, 0, kP63 - 1}}};
  for (const Case &k : cases) {
    const auto n = static_cast<std::int64_t>(k.x.size());
    // The stop ends the whole process, so the call runs in a child. If it did return, the extra
    // printed line would break the output comparison.
    auto inv = run_in_child([&] {
      Vec q(k.x.size());
      NewtonInverses(k.x.data(), n, q.data(), k.p);
      std::printf("returned\n");
    });
    EXPECT_TRUE(inv.exited);
    EXPECT_EQ(inv.status, 1) << show(k.x);
    EXPECT_EQ(inv.out, "x coordinates must be distinct\n") << show(k.x);

    // Tables made for other, distinct points: 0, 1, 2, ... and an all-ones junk table.
    Vec other(k.x.size()), q_other(k.x.size());
    // These points are distinct residues because no case has more than p of them; the longest
    // modulo 7 has five.
    for (size_t i = 0; i < other.size(); ++i) other[i] = i;
    NewtonInverses(other.data(), n, q_other.data(), k.p);
    for (const Vec &q : {q_other, Vec(k.x.size(), 1)}) {
      auto interp = run_in_child([&] {
        // Equal values everywhere would fit a constant even at repeated points, so the stop has to
        // come from the points and not from conflicting values.
        Vec y(k.x.size(), 1), c(k.x.size());
        NewtonInterp4(k.x.data(), y.data(), q.data(), n, c.data(), k.p);
        std::printf("returned\n");
      });
      EXPECT_TRUE(interp.exited);
      EXPECT_EQ(interp.status, 1) << show(k.x);
      EXPECT_EQ(interp.out, "x coordinates must be distinct\n") << show(k.x);
    }
  }
}

}  // namespace
