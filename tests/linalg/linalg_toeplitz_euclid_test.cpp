// detSymmetricToeplitz against the dense method tdet64s: zero leading minors
// planted at chosen steps, t[0] = 0, singular and all-zero generators, every
// order 0..300, primes from 2 to just below 2^63; and the stop when its work
// arrays cannot be had.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/zero_minor.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::plant_zero_minor;
using moddet_test::Rng;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;
using namespace moddet_test::exact;

std::uint64_t minor(const Vec &t, std::size_t j, std::uint64_t p) {
  return moddet_test::leading_minor(t, j, p);
}

std::uint64_t fast(const Vec &t, std::uint64_t p) {
  return detSymmetricToeplitz(t.data(), static_cast<int>(t.size()) - 1, p);
}

TEST(LinalgDetSymmetricToeplitz, SmallCases) {
  struct Case {
    std::uint64_t p;
    Vec t;
    std::uint64_t want;
  };
  const Case cases[] = {
      {7, {4}, 4},
      {7, {0}, 0},
      {11, {5, 3}, 5},
      {7, {2, 1, 3}, 6},
      {7, {0, 1}, 6},
      {7, {1, 1, 5}, 5},
      {7, {1, 0, 1}, 0},
      {2, {1, 1}, 0},
      {2, {0, 1}, 1},
      {3, {0, 0, 1}, 0},
      {5, {0, 0, 0, 0}, 0},
      {kP63, {0, 0, 0, 1}, 0},
      {kP63, {0, 1, 0}, 0},
      {kP63, {0, 0, 1, 0}, 1},
      {kP63, {0, 1, 0, 0}, 1},
      {kP63, {0, 1}, kP63 - 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fast(c.t, c.p), c.want) << "p=" << c.p << " t=" << show(c.t);
    EXPECT_EQ(fast(c.t, c.p), minor(c.t, c.t.size(), c.p)) << "p=" << c.p << " t=" << show(c.t);
  }
}

// Zero pivots planted at one or several chosen steps, t[0] = 0 among them,
// for every step position up to order 40 and at orders near 100.
TEST(LinalgDetSymmetricToeplitz, PlantedZeroPivots) {
  const std::uint64_t seed = moddet_test::test_seed(0x7e0c1);
  Rng rng(seed);
  const std::uint64_t primes[] = {7, 11, 2305843009213693951u /* 2^61 - 1 */, kP63};
  for (std::uint64_t p : primes) {
    for (std::size_t order = 1; order <= 40; ++order) {
      for (std::size_t j = 1; j <= order; ++j) {
        Vec t(order);
        bool planted = false;
        for (int tries = 0; tries < 20 && !planted; ++tries) {
          for (auto &x : t) x = rng.below(p);
          planted = plant_zero_minor(t, j, p);
        }
        ASSERT_TRUE(planted) << "p=" << p << " j=" << j;
        ASSERT_EQ(minor(t, j, p), 0u) << "p=" << p << " j=" << j << " t=" << show(t);
        EXPECT_EQ(fast(t, p), minor(t, order, p))
            << "seed=" << seed << " p=" << p << " zero minor " << j << " t=" << show(t);
      }
    }
    // Several zero minors at once, adjacent ones included.
    for (std::size_t order : {60u, 97u, 128u}) {
      Vec t(order);
      for (auto &x : t) x = rng.below(p);
      const std::size_t picks[] = {1, 2, 5, 6, 7, order / 2, order / 2 + 1, order - 1};
      for (std::size_t j : picks) plant_zero_minor(t, j, p);
      std::size_t zeros = 0;
      for (std::size_t j : picks) zeros += minor(t, j, p) == 0;
      EXPECT_GE(zeros, 4u) << "p=" << p;
      EXPECT_EQ(fast(t, p), minor(t, order, p))
          << "seed=" << seed << " p=" << p << " order=" << order << " t=" << show(t);
    }
  }
}

// Generators whose matrix is singular: constant, periodic, all zero, a zero
// last minor planted, a random one padded by symmetric repetition.
TEST(LinalgDetSymmetricToeplitz, SingularGenerators) {
  const std::uint64_t seed = moddet_test::test_seed(0x5119);
  Rng rng(seed);
  for (std::uint64_t p : {7ull, 11ull, 2305843009213693951ull, 9223372036854775783ull}) {
    for (std::size_t order : {2u, 3u, 8u, 33u, 64u}) {
      const std::uint64_t a = 1 + rng.below(p - 1), b = rng.below(p);
      Vec constant(order, a), periodic(order), zero(order, 0), last(order);
      for (std::size_t i = 0; i < order; ++i) periodic[i] = i % 2 ? b : a;
      for (auto &x : last) x = rng.below(p);
      while (!plant_zero_minor(last, order, p)) {
        for (auto &x : last) x = rng.below(p);
      }
      for (const Vec *t : {&constant, &periodic, &zero, &last}) {
        if (order >= 3) {
          EXPECT_EQ(fast(*t, p), 0u) << "p=" << p << " t=" << show(*t);
        }
        EXPECT_EQ(fast(*t, p), minor(*t, order, p)) << "p=" << p << " t=" << show(*t);
      }
    }
  }
}

// Every order 0..300 for tiny primes (zero pivots everywhere) and large ones:
// uniform, zero-heavy and t[0] = 0 generators. t is left unchanged.
TEST(LinalgDetSymmetricToeplitz, EveryOrderAgainstDense) {
  const std::uint64_t seed = moddet_test::test_seed(0x0ede5);
  Rng rng(seed);
  for (std::uint64_t p : {2ull, 3ull, 5ull, 65521ull, 4611686018427387847ull, 9223372036854775783ull}) {
    for (std::size_t order = 1; order <= 301; ++order) {
      Vec t(order);
      const std::uint64_t kind = rng.below(3);
      for (auto &x : t) x = kind == 1 && rng.below(3) != 0 ? 0 : rng.edgy(p);
      if (kind == 2) t[0] = 0;
      const Vec before = t;
      ASSERT_EQ(fast(t, p), minor(t, order, p))
          << "seed=" << seed << " p=" << p << " order=" << order << " t=" << show(t);
      ASSERT_EQ(t, before);
    }
  }
  // Against exact integer elimination too, on small orders.
  for (std::uint64_t p : kPrimes) {
    for (std::size_t order = 1; order <= 12; ++order) {
      Vec t(order);
      for (auto &x : t) x = rng.below(4) == 0 ? 0 : rng.edgy(p);
      EXPECT_EQ(fast(t, p),
                exact_det_mod(toeplitz_by_definition(t, static_cast<int>(order)), static_cast<int>(order), p))
          << "p=" << p << " t=" << show(t);
    }
  }
}

#ifndef MODDET_TEST_ASAN
// Work arrays of 4n+4 words beyond a cap on the address space stop the call.
// Not under ASan, which ignores the cap.
TEST(LinalgDetSymmetricToeplitz, MissingWorkArraysStop) {
  const int n = 1 << 25;
  // Zero pages of calloc's mapping: address space, but no memory touched.
  auto *t = static_cast<std::uint64_t *>(std::calloc(static_cast<std::size_t>(n) + 1, 8));
  ASSERT_NE(t, nullptr);
  const auto res = moddet_test::run_in_child([t] {
    moddet_test::cap_address_space_near_current();
    std::printf("returned %llu\n", static_cast<unsigned long long>(detSymmetricToeplitz(t, n, kP63)));
  });
  std::free(t);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "out of memory\n");
}
#endif

}  // namespace
