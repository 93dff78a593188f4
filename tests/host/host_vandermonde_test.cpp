// Vandermonde determinants: elimination against the product formula, both
// against exact references (gmpxx), and the decoding of host lists.
#include <fcntl.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_fixture.hpp"
#include "moddet.h"
#include "support/child.hpp"
#include "support/rng.hpp"
#include "support/words.hpp"

namespace {

using host_test::HostObject;
using host_test::kArray;
using host_test::kHighBits;
using host_test::kList;
using host_test::list_block;
using host_test::word_of;
using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::Rng;
using Words = std::vector<std::uint64_t>;
using moddet_test::mulm;
using moddet_test::u128;

// ---- Exact references, sharing nothing with the library. ----

mpz_class mpz_of_u64(std::uint64_t w) {
  mpz_class z(static_cast<unsigned long>(w >> 32));
  z <<= 32;
  z += static_cast<unsigned long>(w & 0xffffffffu);
  return z;
}

mpz_class mpz_of_i64(std::int64_t v) {
  return v < 0 ? mpz_class(-mpz_of_u64(0 - static_cast<std::uint64_t>(v)))
               : mpz_of_u64(static_cast<std::uint64_t>(v));
}

std::uint64_t residue(const mpz_class &z, std::uint64_t p) {
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), z.get_mpz_t(), mpz_of_u64(p).get_mpz_t());  // 0 <= r < p
  std::uint64_t w = 0;
  mpz_export(&w, nullptr, -1, sizeof w, 0, 0, r.get_mpz_t());
  return w;
}

// The point of a list element word: signed value halved toward zero, mod p.
std::uint64_t ref_decode(std::uint64_t e, std::uint64_t p) {
  mpz_class q;
  mpz_tdiv_q_ui(q.get_mpz_t(), mpz_of_i64(static_cast<std::int64_t>(e)).get_mpz_t(), 2);
  return residue(q, p);
}

// prod_{k<j} (b_k - b_j) over the integers, then mod p.
std::uint64_t ref_product(const Words &b, std::uint64_t p) {
  mpz_class prod = 1;
  for (size_t k = 0; k < b.size(); ++k)
    for (size_t j = k + 1; j < b.size(); ++j) prod *= mpz_of_u64(b[k]) - mpz_of_u64(b[j]);
  return residue(prod, p);
}

// The determinant of the Vandermonde matrix: prod_{k<j} (b_j - b_k) mod p.
std::uint64_t ref_det(const Words &b, std::uint64_t p) {
  mpz_class prod = 1;
  for (size_t k = 0; k < b.size(); ++k)
    for (size_t j = k + 1; j < b.size(); ++j) prod *= mpz_of_u64(b[j]) - mpz_of_u64(b[k]);
  return residue(prod, p);
}

// Row r: b_r^0 .. b_r^(n-1) mod p, by the compiler's 128-bit product.
Words ref_matrix(const Words &b, std::uint64_t p) {
  const size_t n = b.size();
  Words m(n * n);
  for (size_t r = 0; r < n; ++r) {
    std::uint64_t g = 1 % p;
    for (size_t c = 0; c < n; ++c) {
      m[r * n + c] = g;
      g = mulm(g, b[r], p);
    }
  }
  return m;
}

std::uint64_t signed_by_order(std::uint64_t v, int n, std::uint64_t p) {
  const bool negate = (static_cast<std::int64_t>(n) * (n - 1) / 2) % 2 != 0;
  return negate && v != 0 ? p - v : v;
}

// n points selected from 2n: the first n/2 and the last n - n/2.
Words select_points(const Words &a, int n) {
  const int h = n / 2;
  Words b(a.begin(), a.begin() + h);
  b.insert(b.end(), a.begin() + n + h, a.begin() + 2 * n);
  return b;
}

// VandermondeMatrix1 prints "hi" on every call; keep it out of the test log.
UINT64 quiet_vandermonde1(UINT64 *m, int n, const UINT64 *x, UINT64 p) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  const UINT64 d = VandermondeMatrix1(m, n, x, p);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return d;
}

std::string show(const Words &w) {
  std::ostringstream s;
  s << '{';
  for (size_t i = 0; i < w.size(); ++i) s << (i ? ", " : "") << w[i];
  return s.str() + '}';
}

Words distinct_points(Rng &rng, size_t n, std::uint64_t p) {
  std::set<std::uint64_t> seen;
  Words b;
  while (b.size() < n) {
    const std::uint64_t v = rng.edgy(p);
    if (seen.insert(v).second) b.push_back(v);
  }
  return b;
}

// A list element word that decodes to v: any word whose halved value is
// congruent to v; randomly positive or negative, odd or even.
std::uint64_t encode_point(Rng &rng, std::uint64_t v, std::uint64_t p) {
  // Range of halved values is [-2^62, 2^62 - 1]; p < 2^63 may exceed it, so
  // only shift by a multiple of p when it stays in range.
  std::int64_t q = static_cast<std::int64_t>(v);
  if (v >= (std::uint64_t{1} << 62))
    q -= static_cast<std::int64_t>(p);  // now in (-2^62, 2^62)
  else if (rng.below(2) != 0 && p <= (std::uint64_t{1} << 61))
    q -= static_cast<std::int64_t>(p) * static_cast<std::int64_t>(1 + rng.below(4));
  const std::int64_t odd = static_cast<std::int64_t>(rng.below(2));
  // Truncation toward zero: 2q + 1 halves to q for q >= 0, 2q - 1 for q < 0.
  return word_of(2 * q + (q < 0 ? -odd : odd));
}

// ---- Edge cases. ----

TEST(Vandermonde, EmptyAndSingle) {
  const UINT64 x[2] = {3, 4};
  HostObject arr(kArray, 2, {3, 4});
  for (std::uint64_t p : {std::uint64_t{7}, kP63}) {
    UINT64 m[1] = {12345};
    EXPECT_EQ(quiet_vandermonde1(m, 0, x, p), 1u);
    EXPECT_EQ(VandermondeMatrix2(m, 0, x, p), 1u);
    EXPECT_EQ(m[0], 12345u) << "n = 0 writes nothing";
    EXPECT_EQ(bbVandermondeMatrixCheat1(arr.ptr(), 0, p), 1u);
    EXPECT_EQ(bbVandermondeMatrixCheat2(arr.ptr(), 0, p), 1u);
    EXPECT_EQ(quiet_vandermonde1(m, 1, x, p), 1u);
    EXPECT_EQ(m[0], 1u);
    m[0] = 12345;
    EXPECT_EQ(VandermondeMatrix2(m, 1, x, p), 1u);
    EXPECT_EQ(m[0], 1u);
    EXPECT_EQ(bbVandermondeMatrixCheat1(arr.ptr(), 1, p), 1u);
    EXPECT_EQ(bbVandermondeMatrixCheat2(arr.ptr(), 1, p), 1u);
  }
}

TEST(Vandermonde, TwoPointsGiveOppositeDifferences) {
  const std::uint64_t p = 101;
  const UINT64 x[2] = {10, 3};
  UINT64 m[4];
  EXPECT_EQ(quiet_vandermonde1(m, 2, x, p), 94u);  // 3 - 10
  HostObject arr(kArray, 2, {10, 3});
  EXPECT_EQ(bbVandermondeMatrixCheat1(arr.ptr(), 2, p), 7u);  // 10 - 3
}

TEST(Vandermonde, SecondRoutesSelectFirstHalfAndLastPart) {
  const std::uint64_t p = 1000003;
  // n = 3 uses x0, x4, x5; n = 2 uses x0, x3.
  const Words x6 = {1, 100, 200, 300, 5, 6};
  UINT64 m[9];
  EXPECT_EQ(VandermondeMatrix2(m, 3, x6.data(), p), 20u);  // (5-1)(6-1)(6-5)
  HostObject arr6(kArray, 6, x6);
  EXPECT_EQ(bbVandermondeMatrixCheat2(arr6.ptr(), 3, p), p - 20);
  const Words x4 = {7, 50, 60, 2};
  EXPECT_EQ(VandermondeMatrix2(m, 2, x4.data(), p), p - 5);  // 2 - 7
  HostObject arr4(kArray, 4, x4);
  EXPECT_EQ(bbVandermondeMatrixCheat2(arr4.ptr(), 2, p), 5u);
}

TEST(Vandermonde, EqualPointsGiveZeroOnBothRoutes) {
  for (std::uint64_t p : {std::uint64_t{7}, std::uint64_t{65521}, kP63}) {
    const Words pts[] = {{4, 4}, {1, 2, 1}, {p - 1, 0, 3, p - 1}, {0, 5 % p, 6 % p, 2, 0}};
    for (const Words &b : pts) {
      const int n = static_cast<int>(b.size());
      Words m(b.size() * b.size());
      EXPECT_EQ(quiet_vandermonde1(m.data(), n, b.data(), p), 0u) << show(b);
      HostObject arr(kArray, 0, b);
      EXPECT_EQ(bbVandermondeMatrixCheat1(arr.ptr(), n, p), 0u) << show(b);
      // The same points through the selecting routes: unused middle words between.
      const int h = n / 2;
      Words a2(b.begin(), b.begin() + h);
      a2.insert(a2.end(), static_cast<size_t>(n), 1);
      a2.insert(a2.end(), b.begin() + h, b.end());
      EXPECT_EQ(VandermondeMatrix2(m.data(), n, a2.data(), p), 0u) << show(a2);
      HostObject arr2(kArray, 0, a2);
      EXPECT_EQ(bbVandermondeMatrixCheat2(arr2.ptr(), n, p), 0u) << show(a2);
    }
  }
}

// ---- List decoding. ----

// The list {e, 0}: the product formula of two points returns the point of e.
std::uint64_t decoded_by_library(std::uint64_t e, std::uint64_t p) {
  HostObject list(kList, 2, list_block({e, 0}), kHighBits);
  return bbVandermondeMatrixCheat1(list.ptr(), 2, p);
}

TEST(Vandermonde, ListDecodingModSeven) {
  const std::int64_t words[] = {6, 7, -1, -3, -4, 16};
  const std::uint64_t points[] = {3, 3, 0, 6, 5, 1};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(decoded_by_library(word_of(words[i]), 7), points[i]) << "word " << words[i];
  // All six at once through both routes: same as the array of the points.
  Words elems;
  for (auto w : words) elems.push_back(word_of(w));
  HostObject list(kList, 6, list_block(elems));
  HostObject arr(kArray, 6, Words(points, points + 6));
  for (int n : {2, 3, 4, 5, 6})
    EXPECT_EQ(bbVandermondeMatrixCheat1(list.ptr(), n, 7), bbVandermondeMatrixCheat1(arr.ptr(), n, 7))
        << "n=" << n;
  for (int n : {1, 2, 3})
    EXPECT_EQ(bbVandermondeMatrixCheat2(list.ptr(), n, 7), bbVandermondeMatrixCheat2(arr.ptr(), n, 7))
        << "n=" << n;
}

TEST(Vandermonde, ListDecodingExtremeWords) {
  const std::uint64_t words[] = {word_of(INT64_MIN),
                                 word_of(INT64_MIN + 1),
                                 word_of(INT64_MAX),
                                 word_of(INT64_MAX - 1),
                                 word_of(-1),
                                 word_of(-2),
                                 1,
                                 2,
                                 word_of(-(INT64_MAX / 2)),
                                 std::uint64_t{1} << 62,
                                 (std::uint64_t{1} << 62) + 1};
  for (std::uint64_t p : kPrimes) {
    Words cases(std::begin(words), std::end(words));
    // Negative multiples of p, and their neighbours, where the halved value fits.
    if (p <= (std::uint64_t{1} << 61))
      for (std::int64_t k : {1, 2, 3}) {
        const std::int64_t e = -2 * k * static_cast<std::int64_t>(p);
        cases.insert(cases.end(), {word_of(e), word_of(e - 1), word_of(e + 2), word_of(e - 2)});
      }
    for (std::uint64_t e : cases)
      EXPECT_EQ(decoded_by_library(e, p), ref_decode(e, p))
          << "e=" << static_cast<std::int64_t>(e) << " p=" << p;
  }
}

// ---- Randomized differential checks. ----

TEST(Vandermonde, RoutesAgreeUpToSignAndMatchExactReferences) {
  const std::uint64_t seed = moddet_test::test_seed(0x5eed'4a11);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int rep = 0; rep < 6; ++rep) {
      for (int n = 0; n <= 9 && static_cast<std::uint64_t>(n) <= p; ++n) {
        const Words b = distinct_points(rng, static_cast<size_t>(n), p);
        SCOPED_TRACE(::testing::Message()
                     << "seed=" << seed << " p=" << p << " n=" << n << " points=" << show(b));
        Words m(b.size() * b.size(), 0xdead);
        const UINT64 d1 = quiet_vandermonde1(m.data(), n, b.data(), p);
        EXPECT_EQ(d1, ref_det(b, p));
        Words expect_m = ref_matrix(b, p);
        EXPECT_EQ(det64s(expect_m.data(), n, p), d1);
        EXPECT_EQ(m, expect_m) << "matrix not as det64s leaves it";
        if (n >= 1) {
          EXPECT_NE(d1, 0u) << "distinct points";
        }

        HostObject arr(kArray, static_cast<std::uint32_t>(n), b, kHighBits);
        const UINT64 c1 = bbVandermondeMatrixCheat1(arr.ptr(), n, p);
        EXPECT_EQ(c1, ref_product(b, p));
        EXPECT_EQ(c1, signed_by_order(d1, n, p));

        Words elems;
        for (auto v : b) elems.push_back(encode_point(rng, v, p));
        for (size_t k = 0; k < b.size(); ++k) ASSERT_EQ(ref_decode(elems[k], p), b[k]) << "bad encoding";
        HostObject list(kList, static_cast<std::uint32_t>(n), list_block(elems), kHighBits);
        EXPECT_EQ(bbVandermondeMatrixCheat1(list.ptr(), n, p), c1);
      }
    }
  }
}

TEST(Vandermonde, SelectingRoutesAgreeAndListsMatchArrays) {
  const std::uint64_t seed = moddet_test::test_seed(0x5eed'4a12);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int rep = 0; rep < 6; ++rep) {
      for (int n = 0; n <= 9 && static_cast<std::uint64_t>(n) <= p; ++n) {
        // 2n words: the selected ones distinct, the others arbitrary words
        // for the array (never read) and arbitrary elements for the list.
        const Words b = distinct_points(rng, static_cast<size_t>(n), p);
        const int h = n / 2;
        Words a(2 * static_cast<size_t>(n));
        for (int k = 0; k < h; ++k) a[k] = b[k];
        for (int k = h; k < n + h; ++k) a[k] = rng.word();
        for (int k = h; k < n; ++k) a[n + k] = b[k];
        ASSERT_EQ(select_points(a, n), b);
        SCOPED_TRACE(::testing::Message()
                     << "seed=" << seed << " p=" << p << " n=" << n << " source=" << show(a));

        Words m(b.size() * b.size(), 0xdead);
        const UINT64 d2 = VandermondeMatrix2(m.data(), n, a.data(), p);
        Words expect_m = ref_matrix(b, p);
        EXPECT_EQ(det64s(expect_m.data(), n, p), d2);
        EXPECT_EQ(m, expect_m) << "matrix not as det64s leaves it";
        EXPECT_EQ(d2, ref_det(b, p));

        HostObject arr(kArray, static_cast<std::uint32_t>(2 * n), a);
        const UINT64 c2 = bbVandermondeMatrixCheat2(arr.ptr(), n, p);
        EXPECT_EQ(c2, ref_product(b, p));
        EXPECT_EQ(c2, signed_by_order(d2, n, p));

        // The list holds 2n elements; the array of all its decoded elements
        // gives the same product.
        Words elems(a.size()), decoded(a.size());
        for (auto &e : elems) e = rng.word();
        for (int k = 0; k < h; ++k) elems[k] = encode_point(rng, b[k], p);
        for (int k = h; k < n; ++k) elems[n + k] = encode_point(rng, b[k], p);
        for (size_t k = 0; k < a.size(); ++k) decoded[k] = ref_decode(elems[k], p);
        HostObject list(kList, static_cast<std::uint32_t>(2 * n), list_block(elems), kHighBits);
        HostObject dec(kArray, static_cast<std::uint32_t>(2 * n), decoded);
        EXPECT_EQ(bbVandermondeMatrixCheat2(list.ptr(), n, p), bbVandermondeMatrixCheat2(dec.ptr(), n, p));
        EXPECT_EQ(bbVandermondeMatrixCheat2(list.ptr(), n, p), c2);
      }
    }
  }
}

// Elimination and formula agree on a list of arbitrary words, duplicates and all.
TEST(Vandermonde, ArbitraryListWordsAgreeWithElimination) {
  const std::uint64_t seed = moddet_test::test_seed(0x5eed'4a13);
  Rng rng(seed);
  for (std::uint64_t p : kPrimes) {
    for (int n = 0; n <= 9; ++n) {
      Words elems(static_cast<size_t>(n)), b(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        elems[k] = rng.word();
        b[k] = ref_decode(elems[k], p);
      }
      SCOPED_TRACE(::testing::Message() << "seed=" << seed << " p=" << p << " elems=" << show(elems));
      HostObject list(kList, static_cast<std::uint32_t>(n), list_block(elems));
      Words m(b.size() * b.size());
      const UINT64 d1 = quiet_vandermonde1(m.data(), n, b.data(), p);
      EXPECT_EQ(bbVandermondeMatrixCheat1(list.ptr(), n, p), signed_by_order(d1, n, p));
      EXPECT_EQ(bbVandermondeMatrixCheat1(list.ptr(), n, p), ref_product(b, p));
    }
  }
}

// ---- Output. ----

TEST(Vandermonde, HiOncePerCallOfTheFirstRouteOnly) {
  const UINT64 x[3] = {1, 2, 3};
  HostObject list(kList, 6, list_block({2, 4, 6, 8, 10, 12}));
  const auto res = moddet_test::run_in_child([&] {
    UINT64 m[9];
    VandermondeMatrix1(m, 0, x, 7);
    VandermondeMatrix1(m, 3, x, 7);
    VandermondeMatrix2(m, 0, x, 7);
    VandermondeMatrix2(m, 1, x, 7);
    bbVandermondeMatrixCheat1(list.ptr(), 3, 7);
    bbVandermondeMatrixCheat2(list.ptr(), 3, 7);
    VandermondeMatrix1(m, 1, x, 7);
    VandermondeMatrix1(m, 0, x, 7);
  });
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "hi\nhi\nhi\nhi\n");
}

}  // namespace
