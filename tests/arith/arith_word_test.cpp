// One-word residue operations and the word reciprocal, against the compiler's
// 128-bit arithmetic and GMP.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "moddet.h"
#include "support/child.hpp"
#include "support/rng.hpp"
#include "support/words.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::kPrimes;
using moddet_test::mulm;
using moddet_test::Rng;
using moddet_test::test_seed;
using moddet_test::u128;
// Pins border values in small tables, then compares the same functions with wider arithmetic on
// seeded random input. recip1 turns a modulus into a RECIP record whose fields are checked on
// their own; mulrec64 and rec128 take that record instead of the modulus and must agree with plain
// division. Dividends keep their high word below the divisor, so each quotient fits one word. The
// random tests name their seed in failure messages.
constexpr UINT64 kAll = ~UINT64{0};

// One table row for several operations. The inverse table reads b as the modulus and leaves p at
// 0.
struct Case3 {
  UINT64 a, b, p, want;
};

TEST(WordOps, AddSubNegTable) {
  const Case3 add[] = {{kP63 - 1, kP63 - 1, kP63, kP63 - 2},
                       {0, 0, kP63, 0},
                       {kP63 - 1, 1, kP63, 0},
                       {6, 6, 7, 5},
                       {1, 0, 2, 1},
                       {1, 1, 2, 0}};
  for (const auto &c : add) EXPECT_EQ(add64s(c.a, c.b, c.p), c.want) << c.a << " + " << c.b;
  const Case3 sub[] = {{0, 1, kP63, kP63 - 1},
                       {5, 5, 7, 0},
                       {kP63 - 1, 0, kP63, kP63 - 1},
                       {0, kP63 - 1, kP63, 1},
                       {0, 1, 2, 1}};
  for (const auto &c : sub) EXPECT_EQ(sub64s(c.a, c.b, c.p), c.want) << c.a << " - " << c.b;
  EXPECT_EQ(neg64s(0, kP63), 0u);
  EXPECT_EQ(neg64s(1, kP63), kP63 - 1);
  EXPECT_EQ(neg64s(3, 7), 4u);
}

TEST(WordOps, MulTable) {
  // Widening before the multiplication keeps all 128 bits; a 64-bit product would wrap before the
  // reduction.
  const u128 big = static_cast<u128>(kAll) * (kP63 - 1);
  // The first factor may be unreduced, even equal to the modulus as in the last row. With b < p
  // the product stays below p * 2^64.
  const Case3 mul[] = {{kP63 - 1, kP63 - 1, kP63, 1},
                       {kAll, kP63 - 1, kP63, static_cast<UINT64>(big % kP63)},
                       {0, 5, 7, 0},
                       {6, 6, 7, 1},
                       {kAll, kAll - 1, kAll, 0}};
  for (const auto &c : mul) {
    EXPECT_EQ(mul64s(c.a, c.b, c.p), c.want) << c.a << " * " << c.b;
    EXPECT_EQ(mulmod64(c.a, c.b, c.p), c.want) << c.a << " * " << c.b;
  }
}

TEST(WordOps, InverseTable) {
  // An argument without an inverse gives 0: 4 and 10 share the factor 2. The unreduced 10 mod 7 is
  // 3, and 3 * 5 = 15 = 2 * 7 + 1. Modulus 0 is covered too: 1 gives 1, 5 gives 0.
  const Case3 inv[] = {{1, kP63, 0, 1},
                       {kP63 - 1, kP63, 0, kP63 - 1},
                       {0, kP63, 0, 0},
                       {5, 0, 0, 0},
                       {1, 0, 0, 1},
                       {3, 10, 0, 7},
                       {4, 10, 0, 0},
                       {2, 7, 0, 4},
                       {10, 7, 0, 5} /* unreduced argument */,
                       {1, 2, 0, 1}};
  for (const auto &c : inv) EXPECT_EQ(inv64s(c.a, c.b), c.want) << "inv " << c.a << " mod " << c.b;
}

TEST(WordOps, Div128Table) {
  struct Div {
    UINT64 w0, w1, d, q, r;
  };
  // The first row is the largest dividend for 7: 6 * 2^64 + (2^64 - 1) = 7 * 2^64 - 1, so the
  // quotient is all ones and the remainder 6.
  const Div cases[] = {{kAll, 6, 7, kAll, 6},
                       {kAll, kP63 - 1, kP63, kAll, kP63 - 1},
                       {100, 0, 7, 14, 2},
                       {0, 1, kAll, 1, 1},
                       {5, 0, 1, 5, 0}};
  for (const auto &c : cases) {
    UINT64 w[2] = {c.w0, c.w1};
    // Works in place: the low word becomes the quotient and the high word the remainder, so rec128
    // below needs a fresh copy.
    div128(w, c.d);
    EXPECT_EQ(w[0], c.q) << c.w1 << ":" << c.w0 << " / " << c.d;
    EXPECT_EQ(w[1], c.r) << c.w1 << ":" << c.w0 << " / " << c.d;
    UINT64 x[2] = {c.w0, c.w1};
    rec128(x, recip1(c.d));
    EXPECT_EQ(x[0], c.q);
    EXPECT_EQ(x[1], c.r);
  }
}

TEST(WordOps, RandomResidueOpsAgainst128Bit) {
  const auto seed = test_seed(101);
  Rng rng(seed);
  for (UINT64 p : kPrimes) {
    for (int it = 0; it < 2000; ++it) {
      UINT64 a = rng.edgy(p), b = rng.edgy(p);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " p " << p << " a " << a << " b " << b);
      ASSERT_EQ(add64s(a, b, p), static_cast<UINT64>((static_cast<u128>(a) + b) % p));
      // Adding p before taking b off keeps the unsigned difference from wrapping when a < b.
      ASSERT_EQ(sub64s(a, b, p), static_cast<UINT64>((static_cast<u128>(a) + p - b) % p));
      // The outer reduction matters for a = 0, where p - a is p itself and must come back as 0.
      ASSERT_EQ(neg64s(a, p), static_cast<UINT64>((p - a) % p));
      ASSERT_EQ(mul64s(a, b, p), mulm(a, b, p));
      UINT64 any = rng.word();  // one factor may be any word
      ASSERT_EQ(mul64s(any, b, p), mulm(any, b, p));
      UINT64 inv = inv64s(a, p);
      if (a == 0) {
        ASSERT_EQ(inv, 0u);
      } else {
        ASSERT_LT(inv, p);
        ASSERT_EQ(static_cast<u128>(a) * inv % p, 1u % p);
      }
    }
  }
}

TEST(WordOps, InverseOnCompositeModuli) {
  const auto seed = test_seed(102);
  Rng rng(seed);
  for (int it = 0; it < 5000; ++it) {
    // Drawing the bit length first spreads the moduli over all sizes instead of mostly large ones.
    // The + 2 rules out moduli 0 and 1, so 1 is a proper residue below.
    UINT64 p = rng.below(UINT64{1} << rng.below(63)) + 2;
    UINT64 a = rng.below(p);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " p " << p << " a " << a);
    UINT64 inv = inv64s(a, p);
    // a = 0 takes the other branch, since gcd(0, p) = p is at least 2.
    if (std::gcd(a, p) == 1) {
      ASSERT_LT(inv, p);
      ASSERT_EQ(static_cast<u128>(a) * inv % p, 1u);
    } else {
      ASSERT_EQ(inv, 0u);
    }
  }
}

struct RecipCase {
  UINT64 d, shift, v, dn;
};

TEST(Recip1, Table) {
  const RecipCase cases[] = {{2, 62, kAll, UINT64{1} << 63},
                             {3, 62, 0x5555555555555555u, UINT64{3} << 62},
                             {kP63, 1, 50, kAll - 49},
                             {1, 63, kAll, UINT64{1} << 63},
                             {kAll, 0, 1, kAll},
                             {UINT64{1} << 63 | 5, 0, 0, UINT64{1} << 63 | 5}};
  for (const auto &c : cases) {
    RECIP r = recip1(c.d);
    EXPECT_EQ(r.shift, c.shift) << c.d;
    // A v of 0 marks a row whose reciprocal is not compared. No real record has it: even the
    // largest divisor, 2^64 - 1, gives v = 1.
    if (c.v != 0) {
      EXPECT_EQ(r.v, c.v) << c.d;
    }
    EXPECT_EQ(r.d0, c.dn) << c.d;
    EXPECT_EQ(r.d1, c.dn) << c.d;
  }
}

// A modulus with exactly `shift` leading zero bits.
UINT64 modulus_with_shift(Rng &rng, unsigned shift) {
  // Fixes the leading one at bit 63 - shift; the mask randomises only the bits below it. For shift
  // 63 the mask is 0 and the result is 1.
  UINT64 top = UINT64{1} << (63 - shift);
  return top | (rng.word() & (top - 1));
}

TEST(Recip1, AgainstDefinitionForEveryShift) {
  const auto seed = test_seed(103);
  Rng rng(seed);
  const mpz_class all128 = (mpz_class(1) << 128) - 1, two64 = mpz_class(1) << 64;
  for (unsigned shift = 0; shift < 64; ++shift) {
    for (int it = 0; it < 20; ++it) {
      UINT64 d = it == 0 ? UINT64{1} << (63 - shift) : modulus_with_shift(rng, shift);
      RECIP r = recip1(d);
      UINT64 dn = d << shift;
      // v is floor((2^128 - 1) / dn) - 2^64. As dn has its top bit set, the quotient lies between
      // 2^64 + 1 and 2^65 - 1, so v fits a word. Decimal strings carry full words to and from GMP
      // whatever integer types its constructors accept.
      mpz_class want = all128 / mpz_class(std::to_string(dn)) - two64;
      EXPECT_EQ(r.shift, shift) << d;
      EXPECT_EQ(r.d0, dn) << d;
      EXPECT_EQ(r.d1, dn) << d;
      EXPECT_EQ(std::to_string(r.v), want.get_str()) << "seed " << seed << " d " << d;
    }
  }
}

TEST(Mulrec64, EdgeCases) {
  for (UINT64 p : kPrimes) {
    RECIP r = recip1(p);
    // p - 1 is -1 modulo p, so its square is 1.
    EXPECT_EQ(mulrec64(p - 1, p - 1, r), 1u % p) << p;
    EXPECT_EQ(mulrec64(kAll, p - 1, r), mulm(kAll, p - 1, p)) << p;
    EXPECT_EQ(mulrec64(0, p - 1, r), 0u);
  }
}

TEST(Mulrec64, AgainstDivisionForEveryShift) {
  const auto seed = test_seed(104);
  Rng rng(seed);
  for (unsigned shift = 0; shift < 64; ++shift) {
    for (int m = 0; m < 8; ++m) {
      // The first two rounds take the smallest and largest modulus of the shift: 2 and 3 for shift
      // 62. Shifting by 63 - shift and then by 1 avoids a single shift by 64, which is undefined,
      // when shift is 0.
      UINT64 d = m == 0 ? UINT64{1} << (63 - shift)
                        : (m == 1 ? (UINT64{1} << (63 - shift) << 1) - 1 : modulus_with_shift(rng, shift));
      if (d == 0) d = kAll;  // shift 0, m == 1: 2^64 - 1
      RECIP r = recip1(d);
      for (int it = 0; it < 300; ++it) {
        UINT64 a = rng.edgy(kAll) + (it & 1), b = rng.edgy(d);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " d " << d << " a " << a << " b " << b);
        u128 prod = static_cast<u128>(a) * b;
        ASSERT_EQ(mulrec64(a, b, r), static_cast<UINT64>(prod % d));
        // hi must stay below d, or the quotient of hi:lo would need more than 64 bits.
        UINT64 hi = rng.edgy(d), lo = rng.edgy(kAll);
        u128 w = (static_cast<u128>(hi) << 64) | lo;
        UINT64 x[2] = {lo, hi}, y[2] = {lo, hi};
        rec128(x, r);
        div128(y, d);
        ASSERT_EQ(x[0], static_cast<UINT64>(w / d)) << "hi " << hi << " lo " << lo;
        ASSERT_EQ(x[1], static_cast<UINT64>(w % d)) << "hi " << hi << " lo " << lo;
        // x already matches the 128-bit result, so this ties div128 to the same values.
        ASSERT_EQ(y[0], x[0]);
        ASSERT_EQ(y[1], x[1]);
      }
    }
  }
}

// The call runs in a child process because it is expected to kill it. Had recip1 returned, the
// printf would leave output and the child would exit normally, failing both checks.
TEST(Recip1, ZeroModulusTraps) {
  auto res = moddet_test::run_in_child([] {
    RECIP r = recip1(0);
    std::printf("%llu\n", static_cast<unsigned long long>(r.v));
  });
  EXPECT_FALSE(res.exited) << "status " << res.status << " output " << res.out;
  EXPECT_EQ(res.out, "");
}

// Compares the text of the linked library's version with the header's macro, not the pointers.
TEST(Version, MatchesHeader) { EXPECT_STREQ(moddet_version(), MODDET_VERSION_STRING); }

}  // namespace
