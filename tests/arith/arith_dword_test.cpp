// Double- and quad-word add, subtract, multiply and multiply-accumulate,
// against exact integers (GMP) reduced modulo 2^128 or 2^256.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "moddet.h"
#include "support/gmp_words.hpp"
#include "support/rng.hpp"

namespace {

using moddet_test::Rng;
using moddet_test::test_seed;
using namespace moddet_test::gmp_words;

// A word biased to carries and borrows: 0, 1, all ones, 2^k, 2^k - 1, 2^k + 1, or uniform.
UINT64 edge_word(Rng &g) {
  // k is drawn before the switch, so a call uses up this draw even when its case ignores k; a seed
  // replays the same words only while this order stands. A shift of 0 gives k = 1, hence k - 1 = 0
  // and k + 1 = 2, and the largest k, 2^63, leaves k + 1 without overflow.
  const UINT64 k = UINT64{1} << g.below(64);
  switch (g.below(9)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return kAll;
    case 3: return kAll - 1;
    case 4: return k;
    case 5: return k - 1;
    case 6: return k + 1;
    default: return g.word();
  }
}
template <size_t N>
std::array<UINT64, N> edge_words(Rng &g) {
  std::array<UINT64, N> w;
  // Words are drawn independently and about one in nine is all ones, so a carry often has to cross
  // a whole word.
  for (auto &x : w) x = edge_word(g);
  return w;
}

TEST(DwordAddSub, CarriesAndBorrowsOutOfTheTop) {
  // Words are stored low first; sum is a + b and diff is a - b, both modulo 2^128.
  struct Case {
    W2 a, b, sum, diff;
  };
  const Case cases[] = {
      {{kAll, kAll}, {1, 0}, {0, 0}, {kAll - 1, kAll}},  // 2^128 - 1 + 1 wraps to 0
      {{0, 0}, {1, 0}, {1, 0}, {kAll, kAll}},            // 0 - 1 wraps to all ones
      {{kAll, 0}, {1, 0}, {0, 1}, {kAll - 1, 0}},        // carry into the high word
      {{0, 1}, {1, 0}, {1, 1}, {kAll, 0}},               // borrow from the high word
      {{0, kAll}, {0, 1}, {0, 0}, {0, kAll - 1}},        // carry out of the high word only
      {{kAll, kAll}, {kAll, kAll}, {kAll - 1, kAll}, {0, 0}},
  };
  for (const auto &c : cases) {
    W2 a = c.a;
    add128(a.data(), c.b.data());
    EXPECT_EQ(a, c.sum) << hex(c.a) << " + " << hex(c.b);
    a = c.a;
    sub128(a.data(), c.b.data());
    EXPECT_EQ(a, c.diff) << hex(c.a) << " - " << hex(c.b);
  }
  struct Case4 {
    W4 a, b, sum, diff;
  };
  // In the ripple row, 2^192 - 1 plus 1 carries through three words to give 2^192. In the last row
  // the low words stay 0 and the carry leaves word 3, where it is dropped.
  const Case4 quads[] = {
      {{kAll, kAll, kAll, kAll}, {1, 0, 0, 0}, {0, 0, 0, 0}, {kAll - 1, kAll, kAll, kAll}},
      {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {kAll, kAll, kAll, kAll}},
      {{kAll, kAll, kAll, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {kAll - 1, kAll, kAll, 0}},  // ripple
      {{0, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}, {kAll, kAll, kAll, 0}},
      {{0, 0, kAll, kAll}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, kAll - 1, kAll}},
  };
  for (const auto &c : quads) {
    W4 a = c.a;
    add256(a.data(), c.b.data());
    EXPECT_EQ(a, c.sum) << hex(c.a) << " + " << hex(c.b);
    a = c.a;
    sub256(a.data(), c.b.data());
    EXPECT_EQ(a, c.diff) << hex(c.a) << " - " << hex(c.b);
  }
}

TEST(DwordMul, AllOnesAndZeroFactors) {
  W2 c = {7, 7};
  mul128(c.data(), kAll, kAll);
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1: the low word is 1 and the high word 2^64 - 2.
  EXPECT_EQ(c, (W2{1, kAll - 1}));
  const W2 ones = {kAll, kAll};
  // (2^128 - 1)^2 = 2^256 - 2^129 + 1: the low half is 1 and the high half 2^128 - 2, which is
  // (kAll - 1, kAll) low word first.
  const W4 want = {1, 0, kAll - 1, kAll};
  // The non-zero fill exposes a word left unwritten, above all word 1, whose right value is 0.
  W4 q = {5, 5, 5, 5};
  mul256(q.data(), ones.data(), ones.data());
  EXPECT_EQ(q, want);
  q = {5, 5, 5, 5};
  mul256i(q.data(), kAll, kAll, kAll, kAll);
  EXPECT_EQ(q, want);

  // A zero factor clears every word of the result, whatever it held.
  const W2 zero = {0, 0};
  c = {kAll, kAll};
  mul128(c.data(), 0, kAll);
  EXPECT_EQ(c, (W2{0, 0}));
  c = {kAll, kAll};
  mul128(c.data(), kAll, 0);
  EXPECT_EQ(c, (W2{0, 0}));
  q = {kAll, kAll, kAll, kAll};
  mul256(q.data(), ones.data(), zero.data());
  EXPECT_EQ(q, (W4{0, 0, 0, 0}));
  q = {kAll, kAll, kAll, kAll};
  mul256(q.data(), zero.data(), ones.data());
  EXPECT_EQ(q, (W4{0, 0, 0, 0}));
  q = {kAll, kAll, kAll, kAll};
  mul256i(q.data(), 0, 0, kAll, kAll);
  EXPECT_EQ(q, (W4{0, 0, 0, 0}));
  q = {kAll, kAll, kAll, kAll};
  mul256i(q.data(), kAll, kAll, 0, 0);
  EXPECT_EQ(q, (W4{0, 0, 0, 0}));

  // Each cross product alone: a carry from a1*b0 and a0*b1 into c2 and c3.
  mul256i(q.data(), 0, kAll, kAll, 0);  // (2^64-1)^2 * 2^64
  // (2^64 - 1)^2 gives (1, 2^64 - 2), moved up one word by the factor 2^64. q is not cleared
  // between these calls, so they also need mul256i to store rather than accumulate.
  EXPECT_EQ(q, (W4{0, 1, kAll - 1, 0}));
  mul256i(q.data(), kAll, 0, 0, kAll);
  EXPECT_EQ(q, (W4{0, 1, kAll - 1, 0}));
  mul256i(q.data(), kAll, kAll, kAll, 0);  // (2^128-1)(2^64-1)
  EXPECT_EQ(q, (W4{1, kAll, kAll - 1, 0}));
}

TEST(DwordMulAcc, WrapAround) {
  W2 c = {0, 0};
  fms128(c.data(), 3, 5);
  EXPECT_EQ(c, (W2{kAll - 14, kAll}));  // 2^128 - 15
  c = {0, 0};
  fms128(c.data(), kAll, kAll);  // 2^128 - (2^64-1)^2
  EXPECT_EQ(c, (W2{kAll, 1}));
  c = {kAll, kAll};
  fma128(c.data(), 1, 1);
  EXPECT_EQ(c, (W2{0, 0}));
  c = {kAll - 1, kAll};
  fma128(c.data(), kAll, kAll);  // -2 + 2^128 - 2^65 + 1
  // The sum is 2^128 - 2^65 - 1: the low word borrows, turning a high word of 2^64 - 2 into 2^64 -
  // 3.
  EXPECT_EQ(c, (W2{kAll, kAll - 2}));

  const W2 one = {1, 0};
  W4 q = {kAll, kAll, kAll, kAll};
  fma256(q.data(), one.data(), one.data());
  EXPECT_EQ(q, (W4{0, 0, 0, 0}));
  q = {0, 0, 0, 0};
  fms256(q.data(), one.data(), one.data());
  EXPECT_EQ(q, (W4{kAll, kAll, kAll, kAll}));
  const W2 ones = {kAll, kAll};
  q = {kAll, kAll, kAll, kAll};
  fma256(q.data(), ones.data(), ones.data());  // -1 + (2^128-1)^2
  // The -1 cancels the product's + 1, leaving 2^256 - 2^129, whose low half is 0.
  EXPECT_EQ(q, (W4{0, 0, kAll - 1, kAll}));
  q = {0, 0, 0, 0};
  fms256(q.data(), ones.data(), ones.data());
  // 0 - (2^128 - 1)^2 is 2^129 - 1 modulo 2^256, so exactly the low 129 bits are set.
  EXPECT_EQ(q, (W4{kAll, kAll, 1, 0}));
}

TEST(DwordAddSub, SameArrayForBothArguments) {
  const auto seed = test_seed(211);
  Rng g(seed);
  for (int it = 0; it < 2000; ++it) {
    const W2 a = edge_words<2>(g);
    W2 x = a;
    // The second operand changes as the first is stored. For a = (2^63, 0) the doubled low word is
    // 0 with a carry; finding that carry by comparing the stored sum with the operand's low word
    // would compare 0 with itself and lose it.
    add128(x.data(), x.data());
    EXPECT_EQ(x, words_mod<2>(2 * value(a))) << "seed " << seed << " a " << hex(a);
    x = a;
    sub128(x.data(), x.data());
    EXPECT_EQ(x, (W2{0, 0})) << "seed " << seed << " a " << hex(a);
    const W4 b = edge_words<4>(g);
    W4 y = b;
    add256(y.data(), y.data());
    EXPECT_EQ(y, words_mod<4>(2 * value(b))) << "seed " << seed << " b " << hex(b);
    y = b;
    sub256(y.data(), y.data());
    EXPECT_EQ(y, (W4{0, 0, 0, 0})) << "seed " << seed << " b " << hex(b);
    if (HasFailure()) return;
  }
}

TEST(DwordRandom, EveryPrimitiveAgainstGmp) {
  const auto seed = test_seed(212);
  Rng g(seed);
  for (int it = 0; it < 20000; ++it) {
    const W2 a = edge_words<2>(g), b = edge_words<2>(g), c2 = edge_words<2>(g);
    const W4 c4 = edge_words<4>(g), d4 = edge_words<4>(g);
    const UINT64 x = edge_word(g), y = edge_word(g);
    const mpz_class A = value(a), B = value(b), C2 = value(c2), C4 = value(c4), D4 = value(d4);
    const mpz_class X = value(&x, 1), Y = value(&y, 1);
    // A lambda, because gtest evaluates the streamed text only when an assertion fails; passing
    // iterations then build no strings.
    const auto ctx = [&] {
      return "seed " + std::to_string(seed) + " a " + hex(a) + " b " + hex(b) + " c2 " + hex(c2) + " c4 " +
             hex(c4) + " d4 " + hex(d4) + " x " + std::to_string(x) + " y " + std::to_string(y);
    };

    W2 w = c2;
    add128(w.data(), a.data());
    ASSERT_EQ(w, words_mod<2>(C2 + A)) << ctx();
    w = c2;
    sub128(w.data(), a.data());
    // C2 - A is negative when a exceeds c2; the expected words are then those of 2^128 + C2 - A.
    ASSERT_EQ(w, words_mod<2>(C2 - A)) << ctx();
    // w still holds the last difference, and mul128 must replace it, not add to it.
    mul128(w.data(), x, y);
    ASSERT_EQ(w, words_mod<2>(X * Y)) << ctx();
    w = c2;
    fma128(w.data(), x, y);
    ASSERT_EQ(w, words_mod<2>(C2 + X * Y)) << ctx();
    w = c2;
    fms128(w.data(), x, y);
    ASSERT_EQ(w, words_mod<2>(C2 - X * Y)) << ctx();

    W4 q = c4;
    add256(q.data(), d4.data());
    ASSERT_EQ(q, words_mod<4>(C4 + D4)) << ctx();
    q = c4;
    sub256(q.data(), d4.data());
    ASSERT_EQ(q, words_mod<4>(C4 - D4)) << ctx();
    q = c4;
    mul256(q.data(), a.data(), b.data());
    ASSERT_EQ(q, words_mod<4>(A * B)) << ctx();
    q = c4;
    mul256i(q.data(), a[0], a[1], b[0], b[1]);
    ASSERT_EQ(q, words_mod<4>(A * B)) << ctx();
    q = c4;
    fma256(q.data(), a.data(), b.data());
    ASSERT_EQ(q, words_mod<4>(C4 + A * B)) << ctx();
    q = c4;
    fms256(q.data(), a.data(), b.data());
    ASSERT_EQ(q, words_mod<4>(C4 - A * B)) << ctx();
  }
}

// fma256 and fms256 read both factors before storing: factors taken from
// the accumulator itself give the product of the old words.
TEST(DwordMulAcc, FactorsInsideTheAccumulator) {
  const auto seed = test_seed(213);
  Rng g(seed);
  for (int it = 0; it < 2000; ++it) {
    const W4 c = edge_words<4>(g);
    // The factors' old values are taken from c, because w changes during the call.
    const mpz_class C = value(c), lo = value(c.data(), 2), hi = value(c.data() + 2, 2);
    // Words 1 and 2 straddle the two halves, so storing either half early would change a factor.
    const mpz_class mid = value(c.data() + 1, 2);
    W4 w = c;
    fma256(w.data(), w.data(), w.data() + 2);
    EXPECT_EQ(w, words_mod<4>(C + lo * hi)) << "seed " << seed << " c " << hex(c);
    w = c;
    fms256(w.data(), w.data() + 2, w.data());
    EXPECT_EQ(w, words_mod<4>(C - lo * hi)) << "seed " << seed << " c " << hex(c);
    w = c;
    fma256(w.data(), w.data() + 1, w.data() + 1);
    EXPECT_EQ(w, words_mod<4>(C + mid * mid)) << "seed " << seed << " c " << hex(c);
    w = c;
    fms256(w.data(), w.data() + 2, w.data() + 2);
    EXPECT_EQ(w, words_mod<4>(C - hi * hi)) << "seed " << seed << " c " << hex(c);
    if (HasFailure()) return;
  }
}

}  // namespace
