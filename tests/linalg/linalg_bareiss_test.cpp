// detBareissSymmetric: documented cases, agreement with the dense method on
// every path (fast, first pivot zero, middle pivot zero, singular), memory
// released on every path, and the stop when the fallback matrix is missing.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/exact_det.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using Vec = std::vector<std::uint64_t>;
using moddet_test::show;
using namespace moddet_test::exact;

// The size j of the first leading principal minor of the Toeplitz matrix of t
// that vanishes mod p, or 0 when none does: elimination without exchanges,
// whose k-th pivot is D(k+1)/D(k) while the earlier ones are non-zero.
size_t first_zero_minor(const Vec &t, std::uint64_t p) {
  const size_t N = t.size();
  Vec M = toeplitz_by_definition(t, static_cast<int>(N));
  for (size_t k = 0; k < N; ++k) {
    if (M[k * N + k] == 0) return k + 1;
    const std::uint64_t inv = invm(M[k * N + k], p);
    for (size_t r = k + 1; r < N; ++r) {
      const std::uint64_t f = mulm(M[r * N + k], inv, p);
      for (size_t j = k; j < N; ++j) M[r * N + j] = subm(M[r * N + j], mulm(f, M[k * N + j], p), p);
    }
  }
  return 0;
}

std::uint64_t dense(const Vec &t, std::uint64_t p) {
  const int order = static_cast<int>(t.size());
  Vec W(t.size() * t.size());
  return tdet64s(t.data(), order, p, W.data());
}

TEST(LinalgDetBareissSymmetric, DocumentedCases) {
  struct Case {
    std::uint64_t p;
    Vec t;
    std::uint64_t want;
  };
  const Case cases[] = {
      {7, {5}, 5},       {7, {0}, 0},       {kP63, {kP63 - 1}, kP63 - 1},
      {11, {5, 3}, 5},   {7, {2, 1, 3}, 6}, {7, {0, 1}, 6},
      {7, {1, 1, 5}, 5}, {7, {1, 0, 1}, 0}, {2, {1, 1}, 0},
      {2, {0, 1, 1}, 0}, {3, {1, 2, 0}, 2}, {kP63, {0, 1}, kP63 - 1},
  };
  for (const Case &c : cases) {
    const Vec t = c.t;
    const int n = static_cast<int>(c.t.size()) - 1;
    EXPECT_EQ(detBareissSymmetric(t.data(), n, c.p), c.want) << "p=" << c.p << " t=" << show(c.t);
    EXPECT_EQ(t, c.t);
  }
}

enum Path { kFast, kFirstPivotZero, kMiddlePivotZero, kSingularAtEnd, kPaths };

// Generator vectors aimed at each path: random; t[0] = 0; a palindromic
// prefix t[0..k] (rows 0 and k of the leading block agree, so D(k+1) = 0);
// a palindromic whole vector (det = 0 with non-zero earlier minors).
Vec aimed_generator(Rng &rng, size_t order, std::uint64_t p, int aim) {
  Vec t(order);
  for (auto &x : t) x = rng.below(5) == 0 ? rng.edgy(p) : rng.below(p);
  if (t[0] == 0) t[0] = 1;
  switch (aim) {
    case 1: t[0] = 0; break;
    case 2:
      if (order >= 3) {
        const size_t k = 1 + rng.below(order - 2);
        for (size_t j = 0; j <= k / 2; ++j) t[k - j] = t[j];
      }
      break;
    case 3:
      for (size_t j = 0; j < order / 2; ++j) t[order - 1 - j] = t[j];
      break;
    case 4:  // many zeros
      for (size_t j = 1; j < order; ++j)
        if (rng.below(3)) t[j] = 0;
      break;
    default: break;
  }
  return t;
}

// Same value as the dense method on every path, and t unchanged.
TEST(LinalgDetBareissSymmetric, AgreesWithDenseOnEveryPath) {
  const std::uint64_t seed = moddet_test::test_seed(0xba7e55);
  Rng rng(seed);
  int count[kPaths] = {};
  for (std::uint64_t p : kPrimes) {
    for (size_t order = 1; order <= 40; ++order) {
      for (int aim = 0; aim < 5; ++aim) {
        for (int rep = 0; rep < 2; ++rep) {
          const Vec t = aimed_generator(rng, order, p, aim);
          const Vec tcopy = t;
          const int n = static_cast<int>(order) - 1;
          const std::uint64_t got = detBareissSymmetric(tcopy.data(), n, p);
          const std::uint64_t want = dense(t, p);
          ASSERT_EQ(got, want) << "seed=" << seed << " p=" << p << " n=" << n << " t=" << show(t);
          ASSERT_EQ(tcopy, t) << "seed=" << seed;
          const size_t z = first_zero_minor(t, p);
          const Path path = z == 1       ? kFirstPivotZero
                            : z == 0     ? kFast
                            : z == order ? kSingularAtEnd
                                         : kMiddlePivotZero;
          ++count[path];
          if (path == kSingularAtEnd) {
            ASSERT_EQ(got, 0u) << "seed=" << seed << " t=" << show(t);
          }
        }
      }
    }
  }
  EXPECT_GT(count[kFast], 1000);
  EXPECT_GT(count[kFirstPivotZero], 400);
  EXPECT_GT(count[kMiddlePivotZero], 400);
  EXPECT_GT(count[kSingularAtEnd], 200);
}

#ifndef MODDET_TEST_ASAN
// Bytes held by the allocator, small blocks and mapped ones.
size_t bytes_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

TEST(LinalgDetBareissSymmetric, ReleasesEverythingOnEveryPath) {
  const std::uint64_t seed = moddet_test::test_seed(0x1eaf);
  Rng rng(seed);
  const int n = 300;
  Vec fast(n + 1), first_zero, middle_zero;
  for (auto &x : fast) x = 1 + rng.below(kP63 - 1);
  first_zero = fast;
  first_zero[0] = 0;
  middle_zero = fast;
  middle_zero[1] = middle_zero[0];  // D(2) = t0^2 - t1^2 = 0: the pivot of step 1
  ASSERT_EQ(first_zero_minor(fast, kP63), 0u) << "seed=" << seed;
  ASSERT_EQ(first_zero_minor(middle_zero, kP63), 2u);
  const Vec *inputs[] = {&fast, &first_zero, &middle_zero};
  for (const Vec *t : inputs) {
    std::uint64_t warm = detBareissSymmetric(t->data(), n, kP63);
    const size_t before = bytes_in_use();
    std::uint64_t again = detBareissSymmetric(t->data(), n, kP63);
    const size_t after = bytes_in_use();
    EXPECT_EQ(after, before) << "t[0]=" << (*t)[0] << " t[1]=" << (*t)[1];
    EXPECT_EQ(again, warm);
  }
}
#endif

#ifndef MODDET_TEST_ASAN
// A cap on the address space makes the (n+1)^2-word fallback matrix fail
// while the O(n) work arrays still fit.
using moddet_test::cap_address_space_near_current;

TEST(LinalgDetBareissSymmetric, MissingFallbackMatrixStops) {
  const int n = 30000;  // fallback of 30001^2 words, about 7.2 GB
  Vec first_zero(n + 1, 3), middle_zero(n + 1, 3);
  first_zero[0] = 0;
  for (int j = 2; j <= n; ++j) middle_zero[static_cast<size_t>(j)] = static_cast<std::uint64_t>(j);
  for (const Vec *t : {&first_zero, &middle_zero}) {
    const auto res = moddet_test::run_in_child([t] {
      cap_address_space_near_current();
      const std::uint64_t v = detBareissSymmetric(t->data(), n, kP63);
      std::printf("returned %llu\n", static_cast<unsigned long long>(v));
    });
    EXPECT_TRUE(res.exited) << "t[0]=" << (*t)[0];
    EXPECT_EQ(res.status, 1) << "t[0]=" << (*t)[0];
    EXPECT_EQ(res.out, "out of memory\n") << "t[0]=" << (*t)[0];
  }
}
#endif

TEST(LinalgMatrix64s, BlockOfNSquaredWords) {
  for (int n : {3, -3}) {
    UINT64 *m = matrix64s(n);
    ASSERT_NE(m, nullptr) << "n=" << n;
    EXPECT_GE(malloc_usable_size(m), 9 * sizeof(UINT64)) << "n=" << n;
    for (int i = 0; i < 9; ++i) m[i] = static_cast<UINT64>(i) * 0x0101010101010101u;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], static_cast<UINT64>(i) * 0x0101010101010101u);
    std::free(m);
  }
  // |n|^2 * 8 does not fit in 64 bits: no block, no stop.
  EXPECT_EQ(matrix64s(INT_MAX), nullptr);
  EXPECT_EQ(matrix64s(INT_MIN), nullptr);
}

}  // namespace
