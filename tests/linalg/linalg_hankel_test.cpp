// detHankel, detToeplitz, minorsHankel and minorsSymmetricToeplitz against
// det64s of the dense matrix, at every order and for every leading block:
// random inputs, and inputs whose leading minors vanish (linear recurrences,
// recurrences that break off, all-equal entries, planted zero blocks, zero
// diagonals, planted zero minors), for p = 2, 3 up to just below 2^63.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/structured.hpp"
#include "support/zero_minor.hpp"

namespace {

using moddet_test::dense_minors;
using moddet_test::hankel_dense;
using moddet_test::kP63;
using moddet_test::Rng;
using moddet_test::show;
using moddet_test::toeplitz_dense;
using Vec = std::vector<std::uint64_t>;
using namespace moddet_test::exact;

constexpr std::uint64_t kPrimesUsed[] = {
    2, 3, 5, 7, 65521, 2305843009213693951u /* 2^61 - 1 */, 9223372036854775337u, kP63};
constexpr std::uint64_t kGuard = 0xdead'beef'dead'beefu;

// The four routines on one Hankel sequence h of 2n-1 values: its dense
// minors, detHankel at every order, minorsHankel; writes nothing past d[n-1].
void check_hankel(const Vec &h, std::size_t n, std::uint64_t p, const char *what) {
  const Vec want = dense_minors(hankel_dense(h, n), n, p);
  Vec d(n + 1, kGuard);
  minorsHankel(h.data(), static_cast<int>(n), p, d.data());
  ASSERT_EQ(d[n], kGuard) << what;
  d.pop_back();
  ASSERT_EQ(d, want) << what << " p=" << p << " n=" << n << " h=" << show(h);
  for (std::size_t k = 1; k <= n; ++k)
    ASSERT_EQ(detHankel(h.data(), static_cast<int>(k), p), want[k - 1])
        << what << " p=" << p << " k=" << k << " h=" << show(h);
}

// A sequence of len values with a linear recurrence of order r < len (random
// coefficients and start), broken off after `keep` values by random ones.
Vec recurrent(Rng &rng, std::size_t len, std::size_t r, std::size_t keep, std::uint64_t p) {
  Vec coef(r), h(len);
  for (auto &c : coef) c = rng.below(p);
  for (std::size_t i = 0; i < len; ++i) {
    if (i < r || i >= keep) {
      h[i] = rng.below(p);
      continue;
    }
    std::uint64_t s = 0;
    for (std::size_t j = 0; j < r; ++j) s = (s + mulm(coef[j], h[i - 1 - j], p)) % p;
    h[i] = s;
  }
  return h;
}

TEST(LinalgHankel, SmallCasesAndEmpty) {
  const Vec none;
  EXPECT_EQ(detHankel(none.data(), 0, 7), 1u);
  EXPECT_EQ(detHankel(none.data(), -3, 7), 1u);
  EXPECT_EQ(detToeplitz(none.data(), none.data(), 0, 7), 1u);
  Vec d{kGuard};
  minorsHankel(none.data(), 0, 7, d.data());
  minorsSymmetricToeplitz(none.data(), -2, 7, d.data());
  EXPECT_EQ(d[0], kGuard);

  // H = ((0, 1), (1, 0)): -1; ((2, 3), (3, 5)) mod 7: 10 - 9 = 1; the 3 x 3
  // anti-diagonal (0, 0, 1, 0, 0): -1; h = (1, 1, 1): 0 from order 2.
  struct Case {
    std::uint64_t p;
    Vec h;
    Vec minors;
  };
  const Case cases[] = {
      {7, {4}, {4}},
      {7, {0, 1, 0}, {0, 6}},
      {7, {2, 3, 5}, {2, 1}},
      {11, {0, 0, 1, 0, 0}, {0, 0, 10}},
      {kP63, {0, 0, 1, 0, 0}, {0, 0, kP63 - 1}},
      {5, {1, 1, 1}, {1, 0}},
      {2, {1, 1, 0}, {1, 1}},
      {3, {0, 0, 0, 0, 0}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    const std::size_t n = c.minors.size();
    Vec got(n);
    minorsHankel(c.h.data(), static_cast<int>(n), c.p, got.data());
    EXPECT_EQ(got, c.minors) << "p=" << c.p << " h=" << show(c.h);
    EXPECT_EQ(detHankel(c.h.data(), static_cast<int>(n), c.p), c.minors.back()) << "h=" << show(c.h);
  }
  // Toeplitz ((1, 2), (3, 1)) mod 7: 1 - 6 = 2; c[0] is not read.
  const Vec c{9, 3}, r{1, 2};
  EXPECT_EQ(detToeplitz(c.data(), r.data(), 2, 7), 2u);
}

// Every order 1..70 with random, zero-heavy and leading-zero sequences, and
// against exact integer elimination on small orders.
TEST(LinalgHankel, EveryOrderAgainstDense) {
  const std::uint64_t seed = moddet_test::test_seed(0x4a4e1);
  Rng rng(seed);
  for (std::uint64_t p : kPrimesUsed) {
    for (std::size_t n = 1; n <= 70; n += (n < 24 ? 1 : 7)) {
      Vec h(2 * n - 1);
      const std::uint64_t kind = rng.below(3);
      for (auto &x : h) x = kind == 1 && rng.below(3) != 0 ? 0 : rng.edgy(p);
      if (kind == 2)
        for (std::size_t i = 0; i < rng.below(n); ++i) h[i] = 0;
      SCOPED_TRACE(testing::Message() << "seed=" << seed);
      check_hankel(h, n, p, "random");
    }
  }
  for (std::uint64_t p : moddet_test::kPrimes) {
    for (std::size_t n = 1; n <= 10; ++n) {
      Vec h(2 * n - 1);
      for (auto &x : h) x = rng.below(4) == 0 ? 0 : rng.edgy(p);
      EXPECT_EQ(detHankel(h.data(), static_cast<int>(n), p),
                exact_det_mod(hankel_dense(h, n), static_cast<int>(n), p))
          << "p=" << p << " h=" << show(h);
    }
  }
}

// Leading minors that vanish by structure: a recurrence of order r makes every
// minor past r vanish; broken off, the minors come back; constant and zero
// sequences; zero blocks planted at the start, the middle and the end.
TEST(LinalgHankel, StructuredZeroMinors) {
  const std::uint64_t seed = moddet_test::test_seed(0x2ec0);
  Rng rng(seed);
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  for (std::uint64_t p : kPrimesUsed) {
    for (std::size_t n : {1u, 2u, 5u, 16u, 41u}) {
      const std::size_t len = 2 * n - 1;
      for (std::size_t r = 1; r < len && r <= 9; r += 2) {
        for (std::size_t keep : {len, 2 * r + 1, r + 1 + rng.below(len - r)}) {
          check_hankel(recurrent(rng, len, r, keep, p), n, p, "recurrence");
        }
      }
      check_hankel(Vec(len, 1 + rng.below(p - 1)), n, p, "constant");
      check_hankel(Vec(len, 0), n, p, "zero");
      // A zero block of length z at position s; also all but the last value.
      for (int trial = 0; trial < 6; ++trial) {
        Vec h(len);
        for (auto &x : h) x = rng.below(p);
        const std::size_t s = rng.below(len), z = 1 + rng.below(len - s);
        for (std::size_t i = s; i < s + z; ++i) h[i] = 0;
        check_hankel(h, n, p, "zero block");
      }
      Vec tail(len, 0);
      tail[len - 1] = 1 + rng.below(p - 1);
      check_hankel(tail, n, p, "one value at the end");
    }
  }
  // A jump to exactly the last order: h = (0, .., 0, a, ..) whose first
  // non-zero value sits on the anti-diagonal of the last order.
  for (std::uint64_t p : {std::uint64_t{3}, kP63}) {
    for (std::size_t n = 1; n <= 12; ++n) {
      Vec h(2 * n - 1, 0);
      for (std::size_t i = n - 1; i < h.size(); ++i) h[i] = rng.below(p);
      check_hankel(h, n, p, "anti-diagonal start");
    }
  }
}

// detToeplitz at every order and minorsToeplitz: the Toeplitz matrix's
// leading block of order k has first column c[0..k-1] and first row r[0..k-1].
TEST(LinalgToeplitz, GeneralAgainstDense) {
  const std::uint64_t seed = moddet_test::test_seed(0x70e1);
  Rng rng(seed);
  for (std::uint64_t p : kPrimesUsed) {
    for (std::size_t n : {1u, 2u, 3u, 7u, 20u, 45u}) {
      for (int kind = 0; kind < 6; ++kind) {
        Vec c(n), r(n);
        for (std::size_t i = 0; i < n; ++i) {
          c[i] = rng.edgy(p);
          r[i] = rng.edgy(p);
        }
        if (kind == 1) r[0] = 0;
        if (kind == 2)
          for (std::size_t i = 0; i < n; ++i) c[i] = r[i] = rng.below(4) ? 0 : rng.below(p);
        if (kind == 3) c.assign(n, r[0]), r.assign(n, r[0]);  // all equal
        if (kind == 4) c = r;                                 // symmetric
        if (kind == 5) r.assign(n, 0), r[n - 1] = 1;          // lower Hessenberg-like
        c[0] = r[0];
        const Vec M = toeplitz_dense(c, r, n);
        const Vec want = dense_minors(M, n, p);
        Vec d(n + 1, kGuard);
        const Vec c0 = c, r0 = r;
        minorsToeplitz(c.data(), r.data(), static_cast<int>(n), p, d.data());
        ASSERT_EQ(d[n], kGuard);
        d.pop_back();
        ASSERT_EQ(d, want) << "seed=" << seed << " p=" << p << " c=" << show(c) << " r=" << show(r);
        ASSERT_TRUE(c == c0 && r == r0);
        for (std::size_t k = 1; k <= n; ++k) {
          ASSERT_EQ(detToeplitz(c.data(), r.data(), static_cast<int>(k), p), want[k - 1])
              << "seed=" << seed << " p=" << p << " k=" << k << " c=" << show(c) << " r=" << show(r);
        }
        if (kind == 4) {
          EXPECT_EQ(detToeplitz(c.data(), r.data(), static_cast<int>(n), p),
                    detSymmetricToeplitz(r.data(), static_cast<int>(n) - 1, p));
        }
      }
    }
  }
}

// Zero minors planted at chosen orders j through the one entry of block j
// that no smaller block holds: h[2j-2] of a Hankel matrix, c[j-1] (or r[j-1])
// of a Toeplitz matrix. Single ones at every j, then runs of adjacent ones.
TEST(LinalgHankel, PlantedZeroMinors) {
  const std::uint64_t seed = moddet_test::test_seed(0x9a27);
  Rng rng(seed);
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  for (std::uint64_t p : kPrimesUsed) {
    for (std::size_t n = 2; n <= 26; n += (p < 100 ? 1 : 3)) {
      const std::vector<std::vector<std::size_t>> plans = {
          {1}, {n}, {n / 2}, {1, 2}, {2, 3, 4}, {n - 1, n}, {1, n / 2, n / 2 + 1, n}};
      for (const auto &plan : plans) {
        Vec h(2 * n - 1), c(n), r(n);
        for (auto &x : h) x = rng.below(p);
        for (std::size_t i = 0; i < n; ++i) c[i] = rng.below(p), r[i] = rng.below(p);
        c[0] = r[0];
        for (std::size_t j : plan) {
          if (j == 0 || j > n) continue;
          moddet_test::plant_affine_zero(h[2 * j - 2], p,
                                         [&] { return detHankel(h.data(), static_cast<int>(j), p); });
          if (j >= 2) {
            std::uint64_t &x = rng.below(2) ? c[j - 1] : r[j - 1];
            moddet_test::plant_affine_zero(
                x, p, [&] { return detToeplitz(c.data(), r.data(), static_cast<int>(j), p); });
          }
        }
        check_hankel(h, n, p, "planted");
        const Vec want = dense_minors(toeplitz_dense(c, r, n), n, p);
        Vec d(n);
        minorsToeplitz(c.data(), r.data(), static_cast<int>(n), p, d.data());
        ASSERT_EQ(d, want) << "p=" << p << " c=" << show(c) << " r=" << show(r);
        for (std::size_t k = 1; k <= n; ++k)
          ASSERT_EQ(detToeplitz(c.data(), r.data(), static_cast<int>(k), p), want[k - 1]);
      }
    }
  }
}

// minorsSymmetricToeplitz against the dense minors of every block.
void check_symmetric(const Vec &t, std::uint64_t p, const char *what) {
  const std::size_t n = t.size();
  const Vec want = dense_minors(toeplitz_by_definition(t, static_cast<int>(n)), n, p);
  Vec d(n + 1, kGuard);
  const Vec before = t;
  minorsSymmetricToeplitz(t.data(), static_cast<int>(n), p, d.data());
  ASSERT_EQ(d[n], kGuard) << what;
  d.pop_back();
  ASSERT_EQ(d, want) << what << " p=" << p << " t=" << show(t);
  ASSERT_EQ(t, before);
}

TEST(LinalgMinorsSymmetricToeplitz, EveryOrderAgainstDense) {
  const std::uint64_t seed = moddet_test::test_seed(0x3170);
  Rng rng(seed);
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  for (std::uint64_t p : kPrimesUsed) {
    for (std::size_t n = 1; n <= 80; n += (n < 30 ? 1 : 9)) {
      Vec t(n);
      const std::uint64_t kind = rng.below(4);
      for (auto &x : t) x = kind == 1 && rng.below(3) != 0 ? 0 : rng.edgy(p);
      if (kind == 2) t[0] = 0;
      if (kind == 3)
        for (std::size_t i = 0; i < n; i += 2) t[i] = 0;  // every odd-order minor vanishes
      check_symmetric(t, p, "random");
    }
  }
}

// Zero minors planted at chosen orders (single, adjacent, at the start and the
// end), constant, periodic and zero generators.
TEST(LinalgMinorsSymmetricToeplitz, PlantedZeroMinors) {
  const std::uint64_t seed = moddet_test::test_seed(0x91a7);
  Rng rng(seed);
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  // plant_zero_minor needs p = 3 mod 4.
  for (std::uint64_t p : {std::uint64_t{7}, std::uint64_t{11}, std::uint64_t{2305843009213693951u}, kP63}) {
    for (std::size_t n = 2; n <= 30; ++n) {
      for (std::size_t j = 1; j <= n; ++j) {
        Vec t(n);
        bool planted = false;
        for (int tries = 0; tries < 20 && !planted; ++tries) {
          for (auto &x : t) x = rng.below(p);
          planted = moddet_test::plant_zero_minor(t, j, p);
        }
        ASSERT_TRUE(planted);
        check_symmetric(t, p, "one zero minor");
      }
    }
    for (std::size_t n : {40u, 73u}) {
      Vec t(n);
      for (auto &x : t) x = rng.below(p);
      for (std::size_t j : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{9}, std::size_t{20},
                            std::size_t{21}, n - 2, n - 1, n})
        moddet_test::plant_zero_minor(t, j, p);
      check_symmetric(t, p, "several zero minors");
      const std::uint64_t a = 1 + rng.below(p - 1), b = rng.below(p);
      Vec constant(n, a), periodic(n), zero(n, 0);
      for (std::size_t i = 0; i < n; ++i) periodic[i] = i % 3 ? b : a;
      check_symmetric(constant, p, "constant");
      check_symmetric(periodic, p, "periodic");
      check_symmetric(zero, p, "zero");
    }
  }
}

#ifndef MODDET_TEST_ASAN
// Work arrays beyond a cap on the address space stop the call with the
// library's line. Not under ASan, which ignores the cap.
TEST(LinalgHankel, MissingWorkArraysStop) {
  const int n = 1 << 25;
  // Zero pages of calloc's mapping: address space, but no memory touched.
  auto *v = static_cast<std::uint64_t *>(std::calloc(2 * static_cast<std::size_t>(n), 8));
  ASSERT_NE(v, nullptr);
  const std::function<void()> calls[] = {
      [v] { std::printf("returned %llu\n", static_cast<unsigned long long>(detHankel(v, n, kP63))); },
      [v] {
        std::printf("returned %llu\n", static_cast<unsigned long long>(detToeplitz(v, v + n, n, kP63)));
      },
      [v] { minorsSymmetricToeplitz(v, n, kP63, v + n); },
  };
  for (const auto &call : calls) {
    const auto res = moddet_test::run_in_child([&call] {
      moddet_test::cap_address_space_near_current();
      call();
    });
    EXPECT_TRUE(res.exited);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "out of memory\n");
  }
  std::free(v);
}
#endif

}  // namespace
