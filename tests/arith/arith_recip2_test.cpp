// The double-word reciprocal and the division-free reductions, against exact
// integers (GMP) and bit for bit against the division-based routines.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/gmp_words.hpp"
#include "support/rng.hpp"

namespace {

using moddet_test::Rng;
using moddet_test::test_seed;
using namespace moddet_test::gmp_words;

// The record as defined: shift = clz(D), d = D << shift,
// v = floor((2^192 - 1) / d) - 2^64.
RECIP reference_record(const mpz_class &D) {
  unsigned s = 0;
  while ((D << s) < pow2(127)) ++s;
  const mpz_class d = D << s;
  const W2 dw = words<2>(d);
  const W2 v = words<2>((pow2(192) - 1) / d - pow2(64));
  EXPECT_EQ(v[1], 0u) << "v must fit in a word";
  return RECIP{s, v[0], dw[0], dw[1]};
}

void expect_record(const RECIP &got, const RECIP &want, const std::string &ctx) {
  EXPECT_EQ(got.shift, want.shift) << ctx;
  EXPECT_EQ(got.v, want.v) << ctx;
  EXPECT_EQ(got.d0, want.d0) << ctx;
  EXPECT_EQ(got.d1, want.d1) << ctx;
}

TEST(Recip2, RecordsOfTheEdgeModuli) {
  struct Case {
    W2 D;
    RECIP want;
  };
  const Case cases[] = {
      {{0, 1}, {63, kAll, 0, kTop}},         // 2^64
      {{1, 1}, {63, kAll - 1, kTop, kTop}},  // 2^64 + 1
      {{kAll, 1}, {63, 0, kTop, kAll}},      // 2^65 - 1
      {{0, kTop}, {0, kAll, 0, kTop}},       // 2^127
      {{kAll, kAll}, {0, 0, kAll, kAll}},    // 2^128 - 1
      {{(UINT64{3} << 62) + 1, kTop}, {0, kAll - 2, (UINT64{3} << 62) + 1, kTop}},
      // 2^127 + 3*2^62 + 1: the last carry of the reciprocal lowers v by one only.
  };
  for (const auto &c : cases) {
    expect_record(recip2(c.D.data()), c.want, hex(c.D));
    expect_record(c.want, reference_record(value(c.D)), "table entry " + hex(c.D));
  }
}

// A modulus with every shift 0..63, biased to the shapes that drive the
// corrections of the reciprocal and of the 3-by-2 step: normalised high
// words at 2^63 + small and 2^64 - small, low words near 0 and all ones.
mpz_class modulus(Rng &g, unsigned shift) {
  const unsigned bits = 128 - shift;
  mpz_class d;
  switch (g.below(6)) {
    case 0: d = pow2(bits - 1) + below(g, pow2(8)); break;
    case 1: d = pow2(bits - 1) + (below(g, pow2(8)) << (bits - 65)) + below(g, pow2(bits - 65)); break;
    case 2: d = pow2(bits) - 1 - below(g, pow2(8)); break;
    case 3: d = pow2(bits - 1) + pow2(bits - 2) + below(g, pow2(8)); break;
    default: d = pow2(bits - 1) + below(g, pow2(bits - 1)); break;
  }
  return d;
}

TEST(Recip2, RandomRecordAgainstDefinition) {
  const auto seed = test_seed(231);
  Rng g(seed);
  for (unsigned s = 0; s < 64; ++s) {
    for (int it = 0; it < 500; ++it) {
      const mpz_class D = modulus(g, s);
      const W2 dw = words<2>(D);
      const RECIP got = recip2(dw.data());
      ASSERT_EQ(got.shift, s) << "seed " << seed << " D " << hex(dw);
      expect_record(got, reference_record(D), "seed " + std::to_string(seed) + " D " + hex(dw));
      if (HasFailure()) return;
    }
  }
}

// Checks rec256 against GMP and against div256, bit for bit.
void check_rec256(const mpz_class &A, const mpz_class &D, const RECIP &R, const std::string &ctx) {
  const W4 a = words<4>(A);
  const W2 d = words<2>(D);
  const W4 want = {words<2>(A / D)[0], words<2>(A / D)[1], words<2>(A % D)[0], words<2>(A % D)[1]};
  W4 x = a, y = a;
  rec256(x.data(), R);
  div256(y.data(), d.data());
  EXPECT_EQ(x, want) << ctx << " a " << hex(a) << " D " << hex(d);
  EXPECT_EQ(x, y) << ctx << " a " << hex(a) << " D " << hex(d);
}

// Checks mulrec128 and mulrec128i against GMP and against mulmod128(i).
void check_mulrec(const mpz_class &A, const mpz_class &B, const mpz_class &D, const RECIP &R,
                  const std::string &ctx) {
  const W2 a = words<2>(A), b = words<2>(B), d = words<2>(D), want = words<2>(A * B % D);
  const auto in = [&] { return ctx + " a " + hex(a) + " b " + hex(b) + " D " + hex(d); };
  W2 r = {7, 7}, m = {7, 7};
  mulrec128(r.data(), a.data(), b.data(), R);
  mulmod128(m.data(), a.data(), b.data(), d.data());
  EXPECT_EQ(r, want) << in();
  EXPECT_EQ(r, m) << in();
  const UINT128W ri = mulrec128i(a[0], a[1], b[0], b[1], R);
  const UINT128W mi = mulmod128i(a[0], a[1], b[0], b[1], d[0], d[1]);
  EXPECT_EQ((W2{ri.lo, ri.hi}), want) << in();
  EXPECT_EQ((W2{ri.lo, ri.hi}), (W2{mi.lo, mi.hi})) << in();
}

TEST(Rec256, BoundariesOfTheEdgeModuli) {
  const W2 moduli[] = {{0, 1}, {1, 1}, {kAll, 1}, {0, kTop}, {kAll, kAll}, {(UINT64{3} << 62) + 1, kTop}};
  for (const auto &dw : moduli) {
    const RECIP R = recip2(dw.data());
    const mpz_class D = value(dw);
    // The largest permitted dividend: quotient all ones, remainder D - 1.
    W4 a = words<4>(D * pow2(128) - 1);
    rec256(a.data(), R);
    const W2 dm1 = words<2>(D - 1);
    EXPECT_EQ(a, (W4{kAll, kAll, dm1[0], dm1[1]})) << hex(dw);
    // A dividend below D: quotient 0, the dividend as remainder.
    a = {dm1[0], dm1[1], 0, 0};
    rec256(a.data(), R);
    EXPECT_EQ(a, (W4{0, 0, dm1[0], dm1[1]})) << hex(dw);
    // (D - 1)^2 mod D = 1 and 0 * x = 0.
    W2 r = {7, 7};
    mulrec128(r.data(), dm1.data(), dm1.data(), R);
    EXPECT_EQ(r, (W2{1, 0})) << hex(dw);
    const W2 zero = {0, 0};
    mulrec128(r.data(), zero.data(), dm1.data(), R);
    EXPECT_EQ(r, (W2{0, 0})) << hex(dw);
    UINT128W ri = mulrec128i(dm1[0], dm1[1], dm1[0], dm1[1], R);
    EXPECT_EQ((W2{ri.lo, ri.hi}), (W2{1, 0})) << hex(dw);
    ri = mulrec128i(0, 0, dm1[0], dm1[1], R);
    EXPECT_EQ((W2{ri.lo, ri.hi}), (W2{0, 0})) << hex(dw);
  }
}

// Dividends for rec256: the boundaries, q * D + r, and upper halves next
// to D and D / 2, where the estimate of the 3-by-2 step is most often off.
std::vector<mpz_class> dividends(Rng &g, const mpz_class &D) {
  const mpz_class top = D * pow2(128);
  std::vector<mpz_class> out = {
      0, 1, D - 1, D, D + 1, top - 1, top - D, (D - 1) * pow2(128), pow2(128) - 1, D * (pow2(128) - 1)};
  for (int k = 0; k < 4; ++k) {
    out.push_back(below(g, pow2(128)) * D + below(g, D));
    const mpz_class j = below(g, pow2(6));
    const mpz_class low = g.below(2) ? below(g, pow2(128)) : pow2(128) - 1 - below(g, pow2(6));
    out.push_back((D - 1 - j) * pow2(128) + low);
    out.push_back((D / 2 + j) * pow2(128) + low);
    out.push_back((D / 2 - 1 - j) * pow2(128) + low);
  }
  return out;
}

// Calls f(D, R, ctx) for `per_shift` moduli of each shift 0..63 drawn from
// g, R the record of D; stops at the first failure.
template <class F>
void for_each_modulus(Rng &g, std::uint64_t seed, int per_shift, F f) {
  for (unsigned s = 0; s < 64; ++s) {
    for (int it = 0; it < per_shift; ++it) {
      const mpz_class D = modulus(g, s);
      const RECIP R = recip2(words<2>(D).data());
      f(D, R, "seed " + std::to_string(seed) + " shift " + std::to_string(s));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(Rec256, RandomAgainstGmpAndDiv256) {
  const auto seed = test_seed(232);
  Rng g(seed);
  for_each_modulus(g, seed, 300, [&](const mpz_class &D, const RECIP &R, const std::string &ctx) {
    for (const auto &a : dividends(g, D)) check_rec256(a, D, R, ctx);
  });
}

TEST(Mulrec128, RandomAgainstGmpAndMulmod128) {
  const auto seed = test_seed(233);
  Rng g(seed);
  for_each_modulus(g, seed, 300, [&](const mpz_class &D, const RECIP &R, const std::string &ctx) {
    const auto operand = [&]() -> mpz_class {
      switch (g.below(7)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return D - 1;
        case 3: return D - 1 - below(g, pow2(6));
        case 4: return D / 2 + below(g, pow2(6));
        default: return below(g, D);
      }
    };
    check_mulrec(operand(), operand(), D, R, ctx);
    check_mulrec(operand(), operand(), D, R, ctx);
    // Unreduced factors whose product meets a * b < D * 2^128; the
    // first is the largest such product for a = 2^128 - 1.
    check_mulrec(pow2(128) - 1, D, D, R, ctx);
    check_mulrec(pow2(128) - 1, below(g, D + 1), D, R, ctx);
    check_mulrec(D, pow2(128) - 1 - below(g, pow2(64)), D, R, ctx);
  });
}

// No record exists below 2^64; asking for one stops the process.
TEST(Recip2, ZeroHighWordStops) {
  const auto res = moddet_test::run_in_child([] {
    const UINT64 d[2] = {12345, 0};
    const RECIP R = recip2(d);
    std::printf("returned %llu\n", static_cast<unsigned long long>(R.v));
  });
  EXPECT_FALSE(res.exited) << res.out;
  EXPECT_EQ(res.out, "");
}

}  // namespace
