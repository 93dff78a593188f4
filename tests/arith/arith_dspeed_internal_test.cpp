// The kernels of the double-word reduction, in the form that runs (the x86-64
// assembly there) and the portable one, against GMP: random operands for
// every shift, the unreduced factors of the cold path, and operands built to
// take the rare last correction of each 3-by-2 step.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "arith/recip2.hpp"
#include "moddet.h"
#include "support/gmp_words.hpp"
#include "support/rng.hpp"

namespace {

namespace md = moddet::detail;
using moddet_test::Rng;
using moddet_test::test_seed;
using moddet_test::u128;
using namespace moddet_test::gmp_words;
using moddet_test::gmp_words::value;

// A modulus with exactly s leading zero bits, its words often at the edges.
mpz_class modulus(Rng &g, unsigned s) {
  UINT64 hi = (g.word() | kTop) >> s, lo = g.word();
  if (g.below(4) == 0) hi = (kTop >> s) + g.below(3);
  if (g.below(4) == 0) hi = kAll >> s;
  if (g.below(4) == 0) lo = g.below(2) ? g.below(4) : kAll - g.below(4);
  const UINT64 w[2] = {lo, hi};
  return value(w, 2);
}
RECIP record(const mpz_class &D) { return recip2(words<2>(D).data()); }

// a * b mod D by both forms of mulrem_2x2 and, on operands normalised here,
// of the kernel beneath it.
void check_mulrem(const mpz_class &A, const mpz_class &B, const mpz_class &D, const std::string &ctx) {
  const RECIP R = record(D);
  const mpz_class want = A * B % D;
  const auto in = [&] { return ctx + " a " + hex(A) + " b " + hex(B) + " D " + hex(D); };
  const u128 a = to_u128(A), b = to_u128(B);
  EXPECT_EQ(value(md::mulrem_2x2(a, b, R)), want) << in();
  EXPECT_EQ(value(md::mulrem_2x2<md::Portable>(a, b, R)), want) << in();
  if (B < pow2(128 - static_cast<unsigned>(R.shift))) {
    const u128 bs = to_u128(B << R.shift);
    const mpz_class want_n = want << R.shift;
    EXPECT_EQ(value(md::Portable::mulrem_norm(a, bs, R)), want_n) << in();
    EXPECT_EQ(value(md::Fast::mulrem_norm(a, bs, R)), want_n) << in();
  }
}

// floor(A / D) and A mod D by both forms. Requires A < D * 2^128.
void check_divrem(const mpz_class &A, const mpz_class &D, const std::string &ctx) {
  const RECIP R = record(D);
  const mpz_class q = A / D, r = A % D;
  const auto in = [&] { return ctx + " a " + hex(A) + " D " + hex(D); };
  const auto aw = words<4>(A);
  const md::Quad a{{aw[0], aw[1], aw[2], aw[3]}};
  UINT64 q1 = 7, q0 = 7;
  EXPECT_EQ(value(md::divrem_4by2(a, R, q1, q0)), r) << in();
  EXPECT_EQ(q1 * pow2(64) + q0, q) << in();
  q1 = q0 = 7;
  EXPECT_EQ(value(md::divrem_4by2<md::Portable>(a, R, q1, q0)), r) << in();
  EXPECT_EQ(q1 * pow2(64) + q0, q) << in();
  const auto n = words<4>(A << R.shift);
  using Kernel = u128 (*)(UINT64, UINT64, UINT64, UINT64, const RECIP &, UINT64 &, UINT64 &);
  for (const Kernel k : {Kernel{md::Portable::divrem_norm}, Kernel{md::Fast::divrem_norm}}) {
    q1 = q0 = 7;
    EXPECT_EQ(value(k(n[3], n[2], n[1], n[0], R, q1, q0)), r << R.shift) << in();
    EXPECT_EQ(q1 * pow2(64) + q0, q) << in();
  }
}

TEST(DwordKernels, MulremRandomEveryShift) {
  const auto seed = test_seed(601);
  Rng g(seed);
  for (unsigned s = 0; s < 64; ++s) {
    for (int it = 0; it < 200; ++it) {
      const mpz_class D = modulus(g, s);
      const auto operand = [&]() -> mpz_class {
        switch (g.below(6)) {
          case 0: return g.below(2);
          case 1: return D - 1 - below_wide(g, pow2(4));
          case 2: return D / 2 + below_wide(g, pow2(4));
          default: return below_wide(g, D);
        }
      };
      const std::string ctx = "seed " + std::to_string(seed) + " shift " + std::to_string(s);
      check_mulrem(operand(), operand(), D, ctx);
      check_mulrem(operand(), operand(), D, ctx);
      // Unreduced factors with a * b < D * 2^128: b past 2^(128 - s) takes
      // the cold path that shifts the product, a past D the usual one.
      const mpz_class big = pow2(128) - 1 - below_wide(g, pow2(64));
      check_mulrem(D, big, D, ctx + " b unreduced");
      check_mulrem(big, D - 1, D, ctx + " a unreduced");
      const mpz_class largest = (D * pow2(128) - 1) / big;
      check_mulrem(largest < pow2(128) ? largest : pow2(128) - 1, big, D, ctx + " b unreduced, largest a");
      if (HasFailure()) return;
    }
  }
}

TEST(DwordKernels, DivremRandomEveryShift) {
  const auto seed = test_seed(602);
  Rng g(seed);
  for (unsigned s = 0; s < 64; ++s) {
    for (int it = 0; it < 200; ++it) {
      const mpz_class D = modulus(g, s), top = D * pow2(128);
      const std::string ctx = "seed " + std::to_string(seed) + " shift " + std::to_string(s);
      const std::vector<mpz_class> dividends = {below_wide(g, top), top - 1 - below_wide(g, pow2(64)),
                                                (D - 1) * pow2(128) + below_wide(g, pow2(128)),
                                                below_wide(g, pow2(128)) * D + below_wide(g, D),
                                                below_wide(g, D)};
      for (const mpz_class &a : dividends) check_divrem(a, D, ctx);
      if (HasFailure()) return;
    }
  }
}

// Normalised divisors d and upper words (u2, u1) < d for which the last
// correction of the 3-by-2 step is needed, whatever the low word.
struct Rare {
  UINT64 d1, d0, u2, u1;
};
constexpr Rare kRare[] = {
    {kTop, 0xfffffffffffffff8u, kTop - 1, 0xfffffffffffffff9u},
    {kTop, 0x77733a80700a24a8u, kTop - 1, kAll},
    {kTop, 0x484fc9b9e86e2fc0u, kTop - 1, kAll},
    {0x8000000000001e24u, 0x95bc66430d106a7eu, 0x7946e45e31dd4b57u, kAll},
    {kTop + 1, kAll, kTop, kAll},
};

// Whether the 3-by-2 step on (u2, u1, u0) needs its last correction,
// worked out with GMP from the definition of the estimate.
bool needs_last_correction(const Rare &c, UINT64 u0) {
  const UINT64 dw[2] = {c.d0, c.d1};
  const mpz_class d = value(dw, 2), u = (c.u2 * pow2(64) + c.u1) * pow2(64) + u0;
  const mpz_class v = (pow2(192) - 1) / d - pow2(64);
  const mpz_class qq = v * c.u2 + c.u2 * pow2(64) + c.u1;
  const mpz_class q1 = (qq >> 64) % pow2(64), q0 = qq % pow2(64);
  // The estimate q1 + 1 and the first correction, modulo 2^128.
  mpz_class r = (u - (q1 + 1) * d) % pow2(128);
  if (r < 0) r += pow2(128);
  if ((r >> 64) >= q0) r = (r + d) % pow2(128);
  return r >= d;
}

TEST(DwordKernels, RareLastCorrectionInEachStep) {
  Rng g(test_seed(603));
  for (const Rare &c : kRare) {
    const UINT64 dw[2] = {c.d0, c.d1};
    const mpz_class D = value(dw, 2), U = c.u2 * pow2(64) + c.u1;
    const UINT64 low = g.word();
    ASSERT_TRUE(needs_last_correction(c, low)) << hex(D);
    const std::string ctx = "rare D " + hex(D);
    // Division, first step: the dividend's top three words are (u2, u1, low).
    check_divrem((U * pow2(64) + low) * pow2(64) + g.word(), D, ctx + " step 1");
    // Division, second step: the first leaves the remainder U, then `low`.
    check_divrem(((below_wide(g, pow2(64)) * D + U) * pow2(64)) + low, D, ctx + " step 2");
    // Product, first step: b = D - 1 > U and a = ceil(U 2^128 / b) put U in
    // the top two words of a * b (a itself may exceed D).
    const mpz_class b1 = D - 1, a1 = (U * pow2(128) + b1 - 1) / b1;
    ASSERT_LT(a1, pow2(128));
    ASSERT_EQ((a1 * b1) >> 128, U);
    ASSERT_TRUE(needs_last_correction(c, words<4>(a1 * b1)[1])) << hex(D);
    check_mulrem(a1, b1, D, ctx + " product step 1");
    // Product, second step: b = 2^64 - 1 and a = ceil(U 2^64 / b) give a * b
    // = (0, u2, u1, p0): the first step leaves U, the second sees (u2, u1, p0).
    const mpz_class b2 = pow2(64) - 1, a2 = (U * pow2(64) + b2 - 1) / b2;
    ASSERT_EQ((a2 * b2) >> 64, U);
    ASSERT_TRUE(needs_last_correction(c, words<4>(a2 * b2)[0])) << hex(D);
    check_mulrem(a2, b2, D, ctx + " product step 2");
  }
}

// The exported routines run the same kernels: products and divisions by
// moduli of every shift against GMP.
TEST(DwordKernels, ExportedRoutinesAgreeWithGmp) {
  const auto seed = test_seed(604);
  Rng g(seed);
  for (unsigned s = 0; s < 64; ++s) {
    const mpz_class D = modulus(g, s);
    const RECIP R = record(D);
    for (int it = 0; it < 50; ++it) {
      const mpz_class A = below_wide(g, D), B = below_wide(g, D);
      const auto a = words<2>(A), b = words<2>(B);
      const std::string in =
          "seed " + std::to_string(seed) + " a " + hex(A) + " b " + hex(B) + " D " + hex(D);
      UINT64 r[2];
      mulrec128(r, a.data(), b.data(), R);
      EXPECT_EQ(value(r, 2), A * B % D) << in;
      const UINT128W ri = mulrec128i(a[0], a[1], b[0], b[1], R);
      const UINT64 rw[2] = {ri.lo, ri.hi};
      EXPECT_EQ(value(rw, 2), A * B % D) << in;
      const mpz_class N = below_wide(g, D * pow2(128));
      auto w = words<4>(N);
      rec256(w.data(), R);
      EXPECT_EQ(value(w.data(), 2), N / D) << "seed " << seed << " n " << hex(N) << " D " << hex(D);
      EXPECT_EQ(value(w.data() + 2, 2), N % D) << "seed " << seed << " n " << hex(N) << " D " << hex(D);
    }
    if (HasFailure()) return;
  }
}

}  // namespace
