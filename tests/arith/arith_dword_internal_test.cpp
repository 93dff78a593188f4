// The internal division kernels on their own: detail::div42 (reciprocals)
// and its reference detail::div42_knuth against GMP's mpn_tdiv_qr and each
// other over random digit counts, mulmod_2x2 on any factors, the 3-by-2 step
// (divrem_3by2) against mpn_tdiv_qr with inputs that drive each correction.
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "arith/dword.hpp"
#include "moddet.h"
#include "support/gmp_words.hpp"
#include "support/rng.hpp"

namespace {

using moddet::detail::div42;
using moddet::detail::div42_knuth;
using moddet_test::Rng;
using moddet_test::test_seed;
using namespace moddet_test::gmp_words;
static_assert(sizeof(mp_limb_t) == sizeof(UINT64), "64-bit GMP limbs");

// floor(u / d) and u mod d by GMP; the quotient is taken modulo 2^128.
void reference(const W4 &u, const W2 &d, W2 &q, W2 &r) {
  const mp_size_t dn = d[1] != 0 ? 2 : 1;
  mp_limb_t qp[4] = {}, rp[2] = {};
  mpn_tdiv_qr(qp, rp, 0, reinterpret_cast<const mp_limb_t *>(u.data()), 4,
              reinterpret_cast<const mp_limb_t *>(d.data()), dn);
  q = {qp[0], qp[1]};
  r = {rp[0], dn == 2 ? rp[1] : 0};
}

// A number of `digits` 32-bit digits (its top digit non-zero) in `n` words.
template <size_t N>
std::array<UINT64, N> with_digits(Rng &g, unsigned digits, bool top_bit) {
  std::array<UINT64, N> w{};
  if (digits == 0) return w;
  for (unsigned i = 0; i < digits; ++i) {
    UINT64 dig = g.word() & 0xffffffffu;
    switch (g.below(4)) {
      case 0: dig = 0; break;
      case 1: dig = 0xffffffffu; break;
      default: break;
    }
    if (i + 1 == digits) {
      if (dig == 0) dig = 1 + g.below(0xffffffffu);
      if (top_bit)
        dig |= 0x80000000u;
      else if (g.below(3) == 0)
        dig = 1 + g.below(3);  // small top digit: a large shift
    }
    w[i / 2] |= dig << (32 * (i % 2));
  }
  return w;
}

bool below_words(const UINT64 *a, const UINT64 *b) { return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0]; }

void check_div42(const W4 &u, const W2 &v, const std::string &ctx) {
  W2 wq, wr;
  reference(u, v, wq, wr);
  W2 q = {7, 7}, r = {7, 7};
  const W4 u_keep = u;
  const W2 v_keep = v;
  div42(u.data(), v.data(), q.data(), r.data());
  EXPECT_EQ(q, wq) << ctx << " u " << hex(u) << " v " << hex(v);
  EXPECT_EQ(r, wr) << ctx << " u " << hex(u) << " v " << hex(v);
  W2 kq = {7, 7}, kr = {7, 7};
  div42_knuth(u.data(), v.data(), kq.data(), kr.data());
  EXPECT_EQ(kq, q) << ctx << " knuth, u " << hex(u) << " v " << hex(v);
  EXPECT_EQ(kr, r) << ctx << " knuth, u " << hex(u) << " v " << hex(v);
  EXPECT_EQ(u, u_keep);
  EXPECT_EQ(v, v_keep);
}

// Divisors with a high word of 0, 1 or all ones (and low words at their
// edges), dividends with all-ones top words, at the quotient's limit
// v * 2^128 - 1 and above it; both divisions against mpn, every shift.
TEST(Div42, EdgeWordsAgainstMpnAndKnuth) {
  const auto seed = test_seed(244);
  Rng g(seed);
  const UINT64 lows[] = {0, 1, 2, kTop, kAll - 1, kAll};
  for (int it = 0; it < 20000; ++it) {
    W2 v;
    switch (g.below(4)) {
      case 0: v = {g.word(), 0}; break;
      case 1: v = {g.word(), 1}; break;
      case 2: v = {g.word(), kAll}; break;
      default: v = {g.word(), g.word() >> g.below(64)}; break;
    }
    if (g.below(3) == 0) v[0] = lows[g.below(6)];
    if (g.below(4) == 0 && v[1] == 0) v[0] >>= g.below(64);
    if (v[0] == 0 && v[1] == 0) v[0] = 1;
    W4 u;
    switch (g.below(4)) {
      case 0: u = {g.word(), g.word(), kAll, kAll}; break;  // above the limit unless v is near 2^128
      case 1: {                                             // v * 2^128 - 1 - j, the largest quotient
        const UINT64 j = g.below(4);
        u = {kAll - j, kAll, v[0], v[1]};
        W2 vm = v;
        if (vm[0]-- == 0) --vm[1];
        u[2] = vm[0];
        u[3] = vm[1];
        break;
      }
      case 2: u = {kAll, kAll, g.word(), g.below(2) ? 0 : g.word()}; break;
      default: u = {g.word(), g.word(), g.word(), g.word() >> g.below(64)}; break;
    }
    check_div42(u, v, "seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

// mulmod_2x2 on reduced factors, on unreduced ones whose product breaks
// a * b < p * 2^128, and on moduli below 2^64: always a * b mod p.
TEST(MulmodKernel, AnyFactorsAgainstMpn) {
  namespace md = moddet::detail;
  const auto seed = test_seed(245);
  Rng g(seed);
  for (int it = 0; it < 20000; ++it) {
    const unsigned bits = 1 + static_cast<unsigned>(g.below(128));
    W2 p = {g.word(), g.word()};
    if (bits <= 64)
      p = {(g.word() >> (64 - bits)) | (UINT64{1} << (bits - 1)), 0};
    else
      p[1] = (p[1] >> (128 - bits)) | (UINT64{1} << (bits - 65));
    const auto factor = [&]() -> W2 {
      switch (g.below(4)) {
        case 0: return {kAll, kAll};
        case 1: return {g.word(), 0};
        default: return {g.word(), g.word()};
      }
    };
    const W2 a = factor(), b = factor();
    mp_limb_t prod[4];
    mpn_mul_n(prod, reinterpret_cast<const mp_limb_t *>(a.data()),
              reinterpret_cast<const mp_limb_t *>(b.data()), 2);
    W4 pw = {prod[0], prod[1], prod[2], prod[3]};
    W2 wq, wr;
    reference(pw, p, wq, wr);
    const md::u128 r =
        md::mulmod_2x2(md::make_u128(a[1], a[0]), md::make_u128(b[1], b[0]), md::make_u128(p[1], p[0]));
    EXPECT_EQ((W2{md::lo_word(r), md::hi_word(r)}), wr)
        << "seed " << seed << " a " << hex(a) << " b " << hex(b) << " p " << hex(p);
    if (HasFailure()) return;
  }
}

// Divisors of 1 to 4 digits (top bit set or not, top digit small or not),
// dividends of 0 to n + 4 digits, the upper double word brought below v.
TEST(Div42, RandomDigitCountsAgainstMpn) {
  const auto seed = test_seed(241);
  Rng g(seed);
  int counts[5][9] = {};
  for (int it = 0; it < 200000; ++it) {
    const unsigned n = 1 + static_cast<unsigned>(g.below(4));
    const W2 v = with_digits<2>(g, n, g.below(3) == 0);
    const unsigned m = static_cast<unsigned>(g.below(n + 5));
    W4 u = with_digits<4>(g, m, g.below(2) == 0);
    if (!below_words(u.data() + 2, v.data())) {
      // Keep the low words, replace the upper double word by a value below v.
      const W4 hi = {u[2], u[3], 0, 0};
      W2 q, r;
      reference(hi, v, q, r);
      u[2] = r[0];
      u[3] = r[1];
    }
    unsigned digits = 8;
    while (digits > 0 && ((u[(digits - 1) / 2] >> (32 * ((digits - 1) % 2))) & 0xffffffffu) == 0) --digits;
    ++counts[n][digits];
    check_div42(u, v, "seed " + std::to_string(seed) + " n " + std::to_string(n));
    if (HasFailure()) return;
  }
  // Every divisor length met dividends of every length the precondition
  // allows, from its own to n + 4 digits.
  for (unsigned n = 1; n <= 4; ++n)
    for (unsigned m = n; m <= n + 4; ++m) EXPECT_GT(counts[n][m], 0) << n << " by " << m;
}

// Dividends whose upper double word is not below v break the quotient's
// precondition; the remainder stays exact and q is the quotient mod 2^128.
TEST(Div42, OversizedDividendKeepsTheRemainder) {
  const auto seed = test_seed(242);
  Rng g(seed);
  for (int it = 0; it < 20000; ++it) {
    const unsigned n = 1 + static_cast<unsigned>(g.below(4));
    const W2 v = with_digits<2>(g, n, g.below(2) == 0);
    const W4 u = {g.word(), g.word(), g.word(), g.word() | kTop};
    check_div42(u, v, "seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

TEST(Div42, FastPathAndLimits) {
  struct Case {
    W4 u;
    W2 v;
  };
  const Case cases[] = {
      {{kAll, kAll - 1, 0, 0}, {kAll, kAll}},  // below v: fast path
      {{kAll, kAll, 0, 0}, {kAll, kAll}},
      {{0, 0, 0, 0}, {1, 0}},
      {{kAll, kAll, 6, 0}, {7, 0}},
      {{kAll, kAll, kAll - 1, kAll}, {kAll, kAll}},
      {{kAll, kAll, 0xfffffffeu, 0}, {0xffffffffu, 0}},
      {{kAll, kAll, kAll, 0}, {0, 1}},  // two words, shift 63
      {{kAll, kAll, kAll, 0xffffffffu}, {0, UINT64{1} << 32}},
      {{3, UINT64{1} << 31, 0, 0}, {1, UINT64{1} << 29}},  // add-back
  };
  for (const auto &c : cases) check_div42(c.u, c.v, "table");
}

// The 3-by-2 step on (u2, u1, u0) normalised by the record's shift, its
// remainder shifted back, against GMP. Requires (u2, u1) < D.
void check_step(UINT64 u0, UINT64 u1, UINT64 u2, const W2 &D, const std::string &ctx) {
  namespace md = moddet::detail;
  const RECIP R = recip2(D.data());
  const W4 u = {u0, u1, u2, 0};
  W2 wq, wr;
  reference(u, D, wq, wr);
  const UINT64 s = R.shift;
  md::u128 rr = 7;
  const UINT64 q = md::divrem_3by2(md::make_u128(md::shl_hi(u2, u1, s), md::shl_hi(u1, u0, s)), u0 << s, R.v,
                                   md::divisor(R), rr);
  rr = md::shr_2(rr, s);
  const W2 r = {md::lo_word(rr), md::hi_word(rr)};
  EXPECT_EQ(wq[1], 0u) << "input breaks the precondition";
  EXPECT_EQ(q, wq[0]) << ctx << " u " << hex(u) << " D " << hex(D);
  EXPECT_EQ(r, wr) << ctx << " u " << hex(u) << " D " << hex(D);
}

// Inputs (normalised, shift 0) on which the last, rare correction of the
// 3-by-2 step is needed: the estimate is still one too small after the
// first correction.
TEST(Step3by2, RareFinalCorrection) {
  struct Case {
    UINT64 d1, d0, u2, u1, u0;
  };
  const Case cases[] = {
      {kTop, 0xfffffffffffffff8u, kTop - 1, 0xfffffffffffffff9u, kTop + 1},
      {kTop, 0x77733a80700a24a8u, kTop - 1, kAll, kTop},
      {kTop, 0xfffffffffffffff8u, kTop - 1, kAll, 0xc56941f7b16697ccu},
      {0x8000000000001e24u, 0x95bc66430d106a7eu, 0x7946e45e31dd4b57u, kAll, 0x142fcb42c4ee07edu},
      {kTop + 1, kAll, kTop, kAll, kTop},
      {0x800000000000ef98u, 0x39f82294u, kTop, 0xfffffffffffffff2u, kAll},
      {kTop, 0x484fc9b9e86e2fc0u, kTop - 1, kAll, 0},
      {0x8003147986d2cb07u, kTop, 0x8003147986d2cb06u, 0xfffffffffffffff4u, kTop + 1},
      {kTop + 1, kTop + 1, kTop, kAll, 0xb21c04868808c06cu},
  };
  for (const auto &c : cases) {
    const W2 D = {c.d0, c.d1};
    check_step(c.u0, c.u1, c.u2, D, "rare");
    // The same numbers seen from every shift: D >> s when that is exact.
    for (unsigned s = 1; s < 64; ++s) {
      if ((c.d0 & ((UINT64{1} << s) - 1)) != 0 || (c.u0 & ((UINT64{1} << s) - 1)) != 0) break;
      const W2 Ds = {(c.d0 >> s) | (c.d1 << (64 - s)), c.d1 >> s};
      check_step((c.u0 >> s) | (c.u1 << (64 - s)), (c.u1 >> s) | (c.u2 << (64 - s)), c.u2 >> s, Ds,
                 "rare shifted " + std::to_string(s));
    }
  }
}

TEST(Step3by2, RandomEveryShiftAgainstMpn) {
  const auto seed = test_seed(243);
  Rng g(seed);
  for (unsigned s = 0; s < 64; ++s) {
    for (int it = 0; it < 2000; ++it) {
      W2 D = {g.word(), (g.word() | kTop) >> s};
      if (g.below(4) == 0) D[1] = (kTop >> s) + g.below(4);
      if (g.below(4) == 0) D[0] = g.below(2) ? g.below(8) : kAll - g.below(8);
      // (u2, u1) < D: uniform below it, or within a few units of it.
      UINT64 u2 = g.below(D[1]), u1 = g.word();
      if (g.below(3) == 0) {
        const UINT64 j = g.below(8);
        u2 = D[0] > j ? D[1] : D[1] - 1;
        u1 = D[0] - 1 - j;
      }
      const UINT64 u0 = g.below(3) == 0 ? kAll : g.word();
      check_step(u0, u1, u2, D, "seed " + std::to_string(seed) + " shift " + std::to_string(s));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
