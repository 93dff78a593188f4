// Quad-by-double division and the product modulo a double word by division,
// against exact integers (GMP).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "moddet.h"
#include "support/child.hpp"
#include "support/gmp_words.hpp"
#include "support/rng.hpp"

namespace {

using moddet_test::Rng;
using moddet_test::test_seed;
using namespace moddet_test::gmp_words;

// Checks div256 and div256i on a against GMP; a must meet the precondition.
void check_division(const W4 &a, const W2 &d, const std::string &ctx) {
  const mpz_class A = value(a), D = value(d);
  const W2 wq = words<2>(A / D), wr = words<2>(A % D);
  W4 x = a;
  div256(x.data(), d.data());
  EXPECT_EQ((W2{x[0], x[1]}), wq) << ctx << " a " << hex(a) << " d " << hex(d);
  EXPECT_EQ((W2{x[2], x[3]}), wr) << ctx << " a " << hex(a) << " d " << hex(d);
  W2 q = {7, 7}, r = {7, 7};
  const W4 keep = a;
  div256i(a.data(), d[0], d[1], q.data(), r.data());
  EXPECT_EQ(q, wq) << ctx << " a " << hex(a) << " d " << hex(d);
  EXPECT_EQ(r, wr) << ctx << " a " << hex(a) << " d " << hex(d);
  EXPECT_EQ(a, keep);
}

TEST(Div256, Table) {
  struct Case {
    W4 a;
    W2 d, q, r;
  };
  const UINT64 b93 = UINT64{1} << 29, b95 = UINT64{1} << 31;  // in word 1
  const Case cases[] = {
      // Dividend below 2^128 and below the divisor: the fast path.
      {{5, 0, 0, 0}, {7, 0}, {0, 0}, {5, 0}},
      {{kAll, 4, 0, 0}, {0, 5}, {0, 0}, {kAll, 4}},
      {{0, 0, 0, 0}, {1, 0}, {0, 0}, {0, 0}},
      // Dividend equal to the divisor.
      {{7, 0, 0, 0}, {7, 0}, {1, 0}, {0, 0}},
      {{3, 1, 0, 0}, {3, 1}, {1, 0}, {0, 0}},
      {{kAll, kAll, 0, 0}, {kAll, kAll}, {1, 0}, {0, 0}},
      // The largest permitted dividend d * 2^128 - 1.
      {{kAll, kAll, 6, 0}, {7, 0}, {kAll, kAll}, {6, 0}},
      {{kAll, kAll, 0, kTop}, {1, kTop}, {kAll, kAll}, {0, kTop}},
      {{kAll, kAll, kAll - 1, kAll}, {kAll, kAll}, {kAll, kAll}, {kAll - 1, kAll}},
      {{kAll, kAll, 0, 0}, {1, 0}, {kAll, kAll}, {0, 0}},
      // 2^95 + 3 over 2^93 + 1: the only quotient digit is estimated 4 and added back to 3.
      {{3, b95, 0, 0}, {1, b93}, {3, 0}, {0, b93}},
      // One-digit divisors: short division, remainder below 2^32.
      {{kAll, kAll, 0xfffffffeu, 0}, {0xffffffffu, 0}, {kAll, kAll}, {0xfffffffeu, 0}},
      {{0, 0, 1, 0}, {3, 0}, {0x5555555555555555u, 0x5555555555555555u}, {1, 0}},
      // Smallest two-digit divisor (shift 31) and a top-bit divisor (no shift).
      {{0, 0, 1, 0}, {UINT64{1} << 32, 0}, {0, UINT64{1} << 32}, {0, 0}},
      {{1, 0, 0, 1}, {0, kTop}, {0, 2}, {1, 0}},
  };
  for (const auto &c : cases) {
    W4 x = c.a;
    div256(x.data(), c.d.data());
    EXPECT_EQ((W2{x[0], x[1]}), c.q) << hex(c.a) << " / " << hex(c.d);
    EXPECT_EQ((W2{x[2], x[3]}), c.r) << hex(c.a) << " / " << hex(c.d);
    check_division(c.a, c.d, "table");
  }
}

// The add-back: a normalised divisor vn of three or four digits whose lower
// digits are non-zero, and a dividend whose leading digits are exactly
// q times those of vn. The two-digit test then accepts the estimate q, and
// the full product overshoots by q times the lower digits. Built in the
// normalised frame and shifted right by s, so every shift is covered.
TEST(Div256, AddBack) {
  const auto seed = test_seed(221);
  Rng g(seed);
  for (int it = 0; it < 20000; ++it) {
    const unsigned n = 3 + static_cast<unsigned>(g.below(2)), s = static_cast<unsigned>(g.below(32));
    mpz_class vn = with_bits(g, 32 * n);
    vn = (vn >> s) << s;
    if (vn % pow2(32 * (n - 2)) == 0) vn += pow2(32 * (n - 2) - 1);
    const mpz_class top = (vn >> (32 * (n - 2))) << (32 * (n - 2));
    const mpz_class q = 1 + below(g, pow2(32) - 1);
    const unsigned k = static_cast<unsigned>(g.below(4));
    mpz_class un = q * top << (32 * k);
    if (g.below(2)) un += below(g, q * (vn - top)) << (32 * k);  // stays below q * vn
    const mpz_class d = vn >> s, u = un >> s;
    ASSERT_LT(u, d * pow2(128));
    check_division(words<4>(u), words<2>(d),
                   "seed " + std::to_string(seed) + " n " + std::to_string(n) + " s " + std::to_string(s) +
                       " k " + std::to_string(k));
    if (HasFailure()) return;
  }
}

// Calls f(d, ctx) for `per_length` divisors d of each bit length 1..128
// drawn from g; stops at the first failure.
template <class F>
void for_each_bit_length(Rng &g, std::uint64_t seed, int per_length, F f) {
  for (unsigned bits = 1; bits <= 128; ++bits) {
    for (int it = 0; it < per_length; ++it) {
      const mpz_class d = with_bits(g, bits);
      f(d, "seed " + std::to_string(seed) + " bits " + std::to_string(bits));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Divisors of every bit length 1..128 (so every digit count and shift),
// dividends q * d + r with q of every size, and the boundary dividends.
TEST(Div256, RandomAgainstGmp) {
  const auto seed = test_seed(222);
  Rng g(seed);
  for_each_bit_length(g, seed, 300, [&](const mpz_class &d, const std::string &ctx) {
    const mpz_class q = with_bits(g, static_cast<unsigned>(g.below(129)));
    check_division(words<4>(q * d + below(g, d)), words<2>(d), ctx);
    const mpz_class edges[] = {0,
                               1,
                               d - 1,
                               d,
                               d + 1,
                               2 * d - 1,
                               d * pow2(128) - 1,
                               d * pow2(128) - d,
                               (d - 1) * pow2(128),
                               pow2(128) - 1};
    for (const auto &a : edges) check_division(words<4>(a), words<2>(d), ctx);
  });
}

// Checks mulmod128 and mulmod128i against GMP; requires a * b < p * 2^128.
void check_mulmod(const mpz_class &a, const mpz_class &b, const mpz_class &p, const std::string &ctx) {
  const W2 wa = words<2>(a), wb = words<2>(b), wp = words<2>(p);
  const W2 want = words<2>(a * b % p);
  W2 r = {7, 7};
  mulmod128(r.data(), wa.data(), wb.data(), wp.data());
  EXPECT_EQ(r, want) << ctx << " a " << hex(wa) << " b " << hex(wb) << " p " << hex(wp);
  const UINT128W ri = mulmod128i(wa[0], wa[1], wb[0], wb[1], wp[0], wp[1]);
  EXPECT_EQ((W2{ri.lo, ri.hi}), want) << ctx << " a " << hex(wa) << " b " << hex(wb) << " p " << hex(wp);
}

TEST(Mulmod128, Table) {
  // a = b = p - 1 gives 1, for moduli below and above 2^64.
  const W2 moduli[] = {{2, 0}, {3, 0}, {7, 0},       {kAll, 0},
                       {0, 1}, {1, 1}, {kAll, kAll}, {0xffffffffffffff61u, kAll} /* 2^128 - 159 */};
  for (const auto &p : moduli) {
    const W2 pm1 = words<2>(value(p) - 1);
    W2 r = {7, 7};
    mulmod128(r.data(), pm1.data(), pm1.data(), p.data());
    EXPECT_EQ(r, (W2{1, 0})) << hex(p);
    const UINT128W ri = mulmod128i(pm1[0], pm1[1], pm1[0], pm1[1], p[0], p[1]);
    EXPECT_EQ(ri.lo, 1u) << hex(p);
    EXPECT_EQ(ri.hi, 0u) << hex(p);
  }
  // A product below the modulus is returned as is; an exact multiple gives 0.
  const W2 p = {0, 1}, a = {12345, 0}, b = {6789, 0}, c = {0, 3};
  W2 r;
  mulmod128(r.data(), a.data(), b.data(), p.data());
  EXPECT_EQ(r, (W2{12345u * 6789u, 0}));
  mulmod128(r.data(), c.data(), b.data(), p.data());
  EXPECT_EQ(r, (W2{0, 0}));
  // The result may overwrite an operand.
  W2 x = {kAll - 1, 0};
  const W2 m = {kAll, 0};
  mulmod128(x.data(), x.data(), x.data(), m.data());
  EXPECT_EQ(x, (W2{1, 0}));
}

// Moduli of every bit length (every shift of both words), with reduced
// operands biased to 0, 1, p - 1, and products at the top of the range.
TEST(Mulmod128, RandomAgainstGmp) {
  const auto seed = test_seed(223);
  Rng g(seed);
  for_each_bit_length(g, seed, 200, [&](const mpz_class &p, const std::string &ctx) {
    const auto operand = [&]() -> mpz_class {
      switch (g.below(5)) {
        case 0: return 0;
        case 1: return 1 % p;
        case 2: return p - 1;
        default: return below(g, p);
      }
    };
    check_mulmod(operand(), operand(), p, ctx);
    // Unreduced operands whose product still meets a * b < p * 2^128.
    check_mulmod(pow2(128) - 1, p, p, ctx);
    check_mulmod(pow2(128) - 1, below(g, p), p, ctx);
  });
}

// A zero divisor is a precondition violation; it stops the process rather
// than returning a quotient.
TEST(Div256, ZeroDivisorStops) {
  const auto res = moddet_test::run_in_child([] {
    UINT64 a[4] = {5, 0, 0, 0};
    const UINT64 d[2] = {0, 0};
    div256(a, d);
    std::printf("returned %llu\n", static_cast<unsigned long long>(a[0]));
  });
  EXPECT_FALSE(res.exited) << res.out;
  EXPECT_EQ(res.out, "");
}

}  // namespace
