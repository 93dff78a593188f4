// Double-word arithmetic: recip2, rec256 and mulrec128 against div256 and
// mulmod128 and against GMP's mpn division, for every normalisation shift of
// the modulus; div256 and mulmod128 also for divisors below 2^64 and 2^32.
#include <gmp.h>

#include <cstdint>
#include <cstring>

#include "fuzz_input.hpp"
#include "moddet.h"

using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using moddet_fuzz::u128;

// The helpers move 64-bit words to and from GMP limbs one for one, so a limb of another width
// would break the reference values.
static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t), "64-bit GMP limbs");

namespace {

u128 join(const std::uint64_t *w) { return (static_cast<u128>(w[1]) << 64) | w[0]; }
void split(u128 x, std::uint64_t *w) {
  w[0] = static_cast<std::uint64_t>(x);
  w[1] = static_cast<std::uint64_t>(x >> 64);
}

// A double word below D != 0, biased to the edges.
u128 below(Input &in, u128 D) {
  // Only the low three bits choose, so values 5 to 7 reach the default, a full-width draw reduced
  // mod D. The remainder in case 1 matters for D = 1, where 0 is the sole value allowed.
  switch (in.byte() & 7) {
    case 0: return 0;
    case 1: return 1 % D;
    case 2: return D - 1;
    case 3: return D >= 2 ? D - 2 : 0;
    case 4: return (D - 1) >> (in.byte() & 127);
    default: {
      u128 x = (static_cast<u128>(in.word()) << 64) | in.word();
      return x % D;
    }
  }
}

// q, r of the quad word a by the double word d (d != 0, a[2..3] < d), by GMP.
void gmp_div(const std::uint64_t *a, const std::uint64_t *d, std::uint64_t *q, std::uint64_t *r) {
  mp_limb_t n[4], dv[2], qq[4] = {0, 0, 0, 0}, rr[2] = {0, 0};
  std::memcpy(n, a, sizeof n);
  std::memcpy(dv, d, sizeof dv);
  // mpn_tdiv_qr needs a non-zero top limb in the divisor, so a short d is passed as one limb. The
  // quotient then has 4 - 1 + 1 = 4 limbs, which qq must hold; with two divisor limbs it has 3 and
  // qq[3] keeps its initial zero.
  mp_size_t dn = d[1] != 0 ? 2 : 1;
  mpn_tdiv_qr(qq, rr, 0, n, 4, dv, dn);
  // With a[2..3] < d the quotient is below 2^128, so a non-zero limb here means the caller built a
  // bad case.
  if (qq[2] != 0 || qq[3] != 0) mismatch("reference: quotient does not fit (bad case)");
  q[0] = qq[0];
  q[1] = qq[1];
  r[0] = rr[0];
  r[1] = dn == 2 ? rr[1] : 0;
}

void gmp_mul(const std::uint64_t *a, const std::uint64_t *b, std::uint64_t *c) {
  mp_limb_t x[2] = {a[0], a[1]}, y[2] = {b[0], b[1]}, z[4];
  mpn_mul_n(z, x, y, 2);
  std::memcpy(c, z, sizeof z);
}

[[noreturn]] void fail(const char *what, const std::uint64_t *d, const std::uint64_t *a,
                       const std::uint64_t *b) {
  print_words("D", d, 2);
  print_words("a", a, 4);
  if (b != nullptr) print_words("b", b, 2);
  mismatch(what);
}

void check_record(const std::uint64_t *D, unsigned s, const RECIP &R) {
  // Normalised divisor D * 2^s; s = 0 is kept apart because a shift by 64 is undefined.
  std::uint64_t d[2] = {D[0] << s, (D[1] << s) | (s != 0 ? D[0] >> (64 - s) : 0)};
  // floor((2^192 - 1) / d) = 2^64 + v.
  mp_limb_t ones[3] = {~0ul, ~0ul, ~0ul}, dv[2] = {d[0], d[1]}, q[2], r[2];
  // d has its top bit set, so the quotient lies in [2^64, 2^65) and its high limb must be 1: d =
  // 2^127 gives 2^65 - 1, so v = 2^64 - 1, and d = 2^128 - 1 gives 2^64, so v = 0.
  mpn_tdiv_qr(q, r, 0, ones, 3, dv, 2);
  if (R.shift != s || R.d0 != d[0] || R.d1 != d[1] || q[1] != 1 || R.v != q[0]) {
    std::uint64_t rec[4] = {R.shift, R.v, R.d0, R.d1};
    fail("recip2 record", D, rec, nullptr);
  }
}

// D >= 2^64: the reciprocal routines against division and GMP.
void reciprocal_case(Input &in) {
  const unsigned s = in.byte() & 63;
  // The top word has exactly s leading zeros, so D is at least 2^64 and s is the shift the record
  // must hold.
  std::uint64_t D[2] = {in.edgy(~std::uint64_t{0}), in.with_shift(s)};
  const RECIP R = recip2(D);
  check_record(D, s, R);
  const u128 DD = join(D);
  // Stops once the bytes run out, since further reads give zeros and the rounds would repeat.
  for (int round = 0; round < 8 && !in.empty(); ++round) {
    std::uint64_t a[4], b[2];
    split(below(in, DD), a);
    split(below(in, DD), b);

    std::uint64_t prod[4], want_q[2], want_r[2];
    gmp_mul(a, b, prod);
    // Both factors are below D, so the upper half of the product is below D, as gmp_div requires.
    gmp_div(prod, D, want_q, want_r);
    std::uint64_t c1[4], c2[4];
    mul256(c1, a, b);
    mul256i(c2, a[0], a[1], b[0], b[1]);
    if (std::memcmp(c1, prod, sizeof prod) != 0) fail("mul256 vs GMP", D, a, b);
    if (std::memcmp(c2, prod, sizeof prod) != 0) fail("mul256i vs GMP", D, a, b);
    std::uint64_t r1[2], r2[2];
    mulrec128(r1, a, b, R);
    mulmod128(r2, a, b, D);
    const UINT128W r3 = mulrec128i(a[0], a[1], b[0], b[1], R);
    const UINT128W r4 = mulmod128i(a[0], a[1], b[0], b[1], D[0], D[1]);
    if (r1[0] != want_r[0] || r1[1] != want_r[1]) fail("mulrec128 vs GMP", D, a, b);
    if (r2[0] != want_r[0] || r2[1] != want_r[1]) fail("mulmod128 vs GMP", D, a, b);
    if (r3.lo != want_r[0] || r3.hi != want_r[1]) fail("mulrec128i vs GMP", D, a, b);
    if (r4.lo != want_r[0] || r4.hi != want_r[1]) fail("mulmod128i vs GMP", D, a, b);

    // A quad word whose upper half is below D: quotient and remainder.
    split(below(in, DD), a + 2);
    a[0] = in.edgy(~std::uint64_t{0});
    a[1] = in.edgy(~std::uint64_t{0});
    gmp_div(a, D, want_q, want_r);
    std::uint64_t x[4], y[4], q[2], r[2];
    // rec256 and div256 overwrite their argument with the quotient low and the remainder high, so
    // each gets a copy; a is still needed for div256i and for the report.
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, a, sizeof y);
    rec256(x, R);
    div256(y, D);
    div256i(a, D[0], D[1], q, r);
    const std::uint64_t want[4] = {want_q[0], want_q[1], want_r[0], want_r[1]};
    if (std::memcmp(x, want, sizeof want) != 0) fail("rec256 vs GMP", D, a, nullptr);
    if (std::memcmp(y, want, sizeof want) != 0) fail("div256 vs GMP", D, a, nullptr);
    if (q[0] != want[0] || q[1] != want[1] || r[0] != want[2] || r[1] != want[3])
      fail("div256i vs GMP", D, a, nullptr);
  }
}

// Any non-zero divisor, short ones included: division against GMP.
void division_case(Input &in) {
  const std::uint8_t shape = in.byte();
  const unsigned bits = 1 + (shape & 127);  // the divisor has exactly `bits` bits
  u128 DD = (static_cast<u128>(in.word()) << 64) | in.word();
  // A shift by 128 would be undefined, hence the separate case. With shape = 31, bits is 32: the
  // mask keeps 32 bits and the next line sets bit 31, so D lies in [2^31, 2^32).
  DD = bits == 128 ? DD : DD & ((static_cast<u128>(1) << bits) - 1);
  DD |= static_cast<u128>(1) << (bits - 1);
  std::uint64_t D[2];
  split(DD, D);
  for (int round = 0; round < 8 && !in.empty(); ++round) {
    std::uint64_t a[4], b[2], want_q[2], want_r[2], prod[4];
    split(below(in, DD), a);
    split(below(in, DD), b);
    gmp_mul(a, b, prod);
    gmp_div(prod, D, want_q, want_r);
    std::uint64_t r[2];
    mulmod128(r, a, b, D);
    const UINT128W ri = mulmod128i(a[0], a[1], b[0], b[1], D[0], D[1]);
    if (r[0] != want_r[0] || r[1] != want_r[1]) fail("mulmod128 vs GMP", D, a, b);
    if (ri.lo != want_r[0] || ri.hi != want_r[1]) fail("mulmod128i vs GMP", D, a, b);

    split(below(in, DD), a + 2);
    a[0] = in.edgy(~std::uint64_t{0});
    a[1] = in.edgy(~std::uint64_t{0});
    gmp_div(a, D, want_q, want_r);
    std::uint64_t y[4], q[2];
    std::memcpy(y, a, sizeof y);
    div256(y, D);
    div256i(a, D[0], D[1], q, r);
    const std::uint64_t want[4] = {want_q[0], want_q[1], want_r[0], want_r[1]};
    if (std::memcmp(y, want, sizeof want) != 0) fail("div256 vs GMP", D, a, nullptr);
    if (q[0] != want[0] || q[1] != want[1] || r[0] != want[2] || r[1] != want[3])
      fail("div256i vs GMP", D, a, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // An empty input reads 0 here and takes division_case, which builds D = 1 and runs no round.
  if (in.byte() & 1)
    reciprocal_case(in);
  else
    division_case(in);
  return 0;
}
