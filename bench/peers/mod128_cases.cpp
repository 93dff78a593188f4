// Double-word moduli: products modulo D (mulrec128, mulmod128 against FLINT's
// flint_mpn_mulmod_preinvn and GMP's mpn_mul_n + mpn_tdiv_qr) and quad-by-double
// division (rec256, div256 against GMP's mpn_tdiv_qr). Each call is a batch of
// independent operations with one modulus.
#include <flint/flint.h>
#include <flint/mpn_extras.h>
#include <gmp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "case_common.hpp"
#include "families.hpp"
#include "moddet.h"

namespace peers {

namespace {

// Times batches of two-word modular products and of four-by-two-word divisions, for three sizes of
// modulus. A case builder draws one modulus and kBatch operand sets into a shared struct and makes
// the reciprocals in advance. Each method then runs over the batch and writes to its own array,
// and the check compares every item with GMP's result. Numbers are stored low word first, item
// after item, so item i starts at 2*i, 3*i or 4*i, depending on its width.
constexpr long kBatch = 4096;

constexpr u64 kSeedBasis = 0x1b3cbf29ce484222ull;

// Low word first is also GMP's limb order, so the same arrays can go to mpn functions and to
// moddet without conversion.
u128 make128(const u64 *w) { return (static_cast<u128>(w[1]) << 64) | w[0]; }
void put128(u64 *w, u128 x) { w[0] = static_cast<u64>(x), w[1] = static_cast<u64>(x >> 64); }

// A modulus with `bits` bits, 65..128: top bit set, the rest random.
u128 random_modulus(Rng &rng, int bits) {
  // The shift leaves at most `bits` bits and the final OR fixes the top one, so the length is
  // exact. With 65 bits or more the upper word is never zero, which mpn_tdiv_qr requires of a
  // two-limb divisor.
  u128 d = (static_cast<u128>(rng.word()) << 64) | rng.word();
  d >>= 128 - bits;
  return d | (static_cast<u128>(1) << (bits - 1));
}

u128 random_below(Rng &rng, u128 d) {
  const u128 x = (static_cast<u128>(rng.word()) << 64) | rng.word();
  return x % d;
}

std::string hex128(const u64 *w) {
  // The text takes 2 + 32 characters and a terminating zero, 35 bytes in all. The high word is
  // printed first, against the storage order.
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%016llx%016llx", static_cast<unsigned long long>(w[1]),
                static_cast<unsigned long long>(w[0]));
  return buf;
}

void expect_words(const std::string &where, long i, const char *a, const u64 *x, const char *b,
                  const u64 *y) {
  if (x[0] != y[0] || x[1] != y[1])
    mismatch(where + ": item " + std::to_string(i) + ": " + a + " = " + hex128(x) + ", " + b + " = " +
             hex128(y));
}

// ---- products modulo D ----

struct MulMod {
  // D is the plain modulus, dn the same shifted left by s, and dinv FLINT's reciprocal of dn.
  // Likewise a and b hold plain operands, an and bn shifted ones. r_fl stays shifted, unlike the
  // other three result arrays.
  u64 D[2], dn[2], dinv[2];
  unsigned s;
  RECIP R;
  std::vector<u64> a, b, an, bn, r_rec, r_mod, r_fl, r_gmp;
  MulMod()
      : a(2 * kBatch),
        b(2 * kBatch),
        an(2 * kBatch),
        bn(2 * kBatch),
        r_rec(2 * kBatch),
        r_mod(2 * kBatch),
        r_fl(2 * kBatch),
        r_gmp(2 * kBatch) {}
};

Case mulmod_case(const Options &opt, const std::string &label, int bits) {
  auto s = std::make_shared<MulMod>();
  Rng rng(case_seed(opt, label, kSeedBasis));
  const u128 D = random_modulus(rng, bits);
  put128(s->D, D);
  // Equals the number of leading zero bits, because random_modulus sets the top bit: 91 bits give
  // s = 37.
  s->s = static_cast<unsigned>(128 - bits);
  s->R = recip2(s->D);
  // FLINT works on a normalised modulus and normalised operands: the caller
  // keeps its numbers shifted, so the shifts are made here, untimed.
  put128(s->dn, D << s->s);
  // Expects a divisor whose top bit is set, so dn has to be filled first.
  flint_mpn_preinvn(s->dinv, s->dn, 2);
  for (long i = 0; i < kBatch; ++i) {
    const u128 x = random_below(rng, D), y = random_below(rng, D);
    put128(&s->a[2 * i], x);
    put128(&s->b[2 * i], y);
    // No bits are lost: x is below D and so has at most 128 - s bits.
    put128(&s->an[2 * i], x << s->s);
    put128(&s->bn[2 * i], y << s->s);
  }

  Case c;
  c.label = label;
  c.methods.push_back({"mulrec128", Role::Moddet, [s] {
                         return timed([&] {
                           for (long i = 0; i < kBatch; ++i)
                             mulrec128(&s->r_rec[2 * i], &s->a[2 * i], &s->b[2 * i], s->R);
                         });
                       }});
  // Gets D itself and not the reciprocal R, so whatever it derives from the modulus falls inside
  // the timing.
  c.methods.push_back({"mulmod128", Role::Moddet, [s] {
                         return timed([&] {
                           for (long i = 0; i < kBatch; ++i)
                             mulmod128(&s->r_mod[2 * i], &s->a[2 * i], &s->b[2 * i], s->D);
                         });
                       }});
  c.methods.push_back({"flint_preinvn", Role::Peer, [s] {
                         return timed([&] {
                           // Both factors carry 2^s, so their product carries 2^(2s). Passing s
                           // lets the routine take one of these factors out, which leaves (a*b mod
                           // D) shifted left by s.
                           for (long i = 0; i < kBatch; ++i)
                             flint_mpn_mulmod_preinvn(&s->r_fl[2 * i], &s->an[2 * i], &s->bn[2 * i], 2, s->dn,
                                                      s->dinv, s->s);
                         });
                       }});
  c.methods.push_back({"gmp_mul_tdiv", Role::Peer, [s] {
                         return timed([&] {
                           // The product of two two-limb numbers takes 4 limbs, and dividing it by
                           // 2 limbs gives a quotient of 4 - 2 + 1 = 3. The quotient is dropped;
                           // only the remainder is kept.
                           mp_limb_t t[4], q[3];
                           for (long i = 0; i < kBatch; ++i) {
                             mpn_mul_n(t, &s->a[2 * i], &s->b[2 * i], 2);
                             mpn_tdiv_qr(q, &s->r_gmp[2 * i], 0, t, 4, s->D, 2);
                           }
                         });
                       }});
  c.check = [s, label] {
    const std::string where = "mulmod " + label;
    for (long i = 0; i < kBatch; ++i) {
      u64 fl[2];
      // Shifts a copy and leaves r_fl as it was, so the check can be repeated after later rounds.
      put128(fl, make128(&s->r_fl[2 * i]) >> s->s);
      expect_words(where, i, "mulrec128", &s->r_rec[2 * i], "gmp", &s->r_gmp[2 * i]);
      expect_words(where, i, "mulmod128", &s->r_mod[2 * i], "gmp", &s->r_gmp[2 * i]);
      expect_words(where, i, "flint_mpn_mulmod_preinvn (shifted back)", fl, "gmp", &s->r_gmp[2 * i]);
    }
    consume(s->r_rec[0] ^ s->r_mod[0] ^ s->r_fl[0] ^ s->r_gmp[0]);
  };
  // The methods return the time of a whole batch: 40.96 us over 4096 products is shown as 10 ns.
  c.time_divisor = kBatch;
  c.targets.push_back({Target::RatioAtMost, "mulrec128", "flint_preinvn", 0.8});
  c.targets.push_back({Target::RatioAtMost, "mulmod128", "flint_preinvn", 2.0});
  return c;
}

// ---- quad-by-double division ----

struct Div {
  u64 D[2];
  RECIP R;
  // A keeps the dividends unchanged. w_rec and w_div are working copies, where each item ends with
  // its quotient in the two low words and its remainder in the two high ones. q has three words
  // per item because mpn_tdiv_qr writes that many limbs.
  std::vector<u64> A, w_rec, w_div, q, r;
  Div() : A(4 * kBatch), w_rec(4 * kBatch), w_div(4 * kBatch), q(3 * kBatch), r(2 * kBatch) {}
};

Case div_case(const Options &opt, const std::string &label, int bits) {
  auto s = std::make_shared<Div>();
  Rng rng(case_seed(opt, label, kSeedBasis));
  const u128 D = random_modulus(rng, bits);
  put128(s->D, D);
  s->R = recip2(s->D);
  for (long i = 0; i < kBatch; ++i) {
    // With upper half H <= D - 1, the dividend is at most (D-1)*2^128 + 2^128 - 1, which is less
    // than D*2^128. The quotient is therefore below 2^128.
    s->A[4 * i] = rng.word();
    s->A[4 * i + 1] = rng.word();
    put128(&s->A[4 * i + 2], random_below(rng, D));  // the quotient fits in two words
  }

  Case c;
  c.label = label;
  c.methods.push_back({"rec256", Role::Moddet, [s] {
                         // Must be repeated on every call: the last one replaced the dividends
                         // with quotients and remainders, and dividing those would be a different
                         // task.
                         std::copy(s->A.begin(), s->A.end(), s->w_rec.begin());  // in place: untimed copy
                         return timed([&] {
                           for (long i = 0; i < kBatch; ++i) rec256(&s->w_rec[4 * i], s->R);
                         });
                       }});
  c.methods.push_back({"div256", Role::Moddet, [s] {
                         std::copy(s->A.begin(), s->A.end(), s->w_div.begin());
                         return timed([&] {
                           for (long i = 0; i < kBatch; ++i) div256(&s->w_div[4 * i], s->D);
                         });
                       }});
  // mpn_tdiv_qr only reads its dividend, so this method works from A without a copy.
  c.methods.push_back({"gmp_tdiv", Role::Peer, [s] {
                         return timed([&] {
                           for (long i = 0; i < kBatch; ++i)
                             mpn_tdiv_qr(&s->q[3 * i], &s->r[2 * i], 0, &s->A[4 * i], 4, s->D, 2);
                         });
                       }});
  c.check = [s, label] {
    const std::string where = "div " + label;
    for (long i = 0; i < kBatch; ++i) {
      const u64 *g = &s->q[3 * i];
      // expect_words looks at two words only, so a nonzero third limb has to be caught separately.
      if (g[2] != 0) mismatch(where + ": item " + std::to_string(i) + ": GMP quotient exceeds two words");
      expect_words(where, i, "rec256 quotient", &s->w_rec[4 * i], "gmp", g);
      expect_words(where, i, "rec256 remainder", &s->w_rec[4 * i + 2], "gmp", &s->r[2 * i]);
      expect_words(where, i, "div256 quotient", &s->w_div[4 * i], "gmp", g);
      expect_words(where, i, "div256 remainder", &s->w_div[4 * i + 2], "gmp", &s->r[2 * i]);
    }
    consume(s->w_rec[0] ^ s->w_div[0] ^ s->q[0]);
  };
  c.time_divisor = kBatch;
  c.targets.push_back({Target::RatioAtMost, "rec256", "gmp_tdiv", 0.5});
  c.targets.push_back({Target::RatioAtMost, "div256", "gmp_tdiv", 1.0});
  return c;
}

// Shifts of 0, 37 and 63 bits: the first is a modulus that is already normalised, the last one
// whose upper word is just 1.
const int kBits[] = {128, 91, 65};

// One case per modulus size, every one in the quick run.
void add_size_cases(Family &f, const Options &opt, Case (*make)(const Options &, const std::string &, int)) {
  for (int bits : kBits) {
    const std::string label = "D~2^" + std::to_string(bits) + " s=" + std::to_string(128 - bits);
    // The function pointer make and the loop values are copied into the lambda; opt is a reference
    // and must still exist when the case is built.
    f.cases.push_back({label, true, [&opt, label, bits, make] { return make(opt, label, bits); }});
  }
}

}  // namespace

Family mulmod_family(const Options &opt) {
  Family f;
  f.id = "mulmod";
  f.title = "products modulo a double word D, batches of " + std::to_string(kBatch) +
            ": mulrec128, mulmod128 vs FLINT flint_mpn_mulmod_preinvn, GMP mpn_mul_n + mpn_tdiv_qr";
  f.columns = {"mulrec128", "mulmod128", "flint_preinvn", "gmp_mul_tdiv"};
  f.ratios = {"mulrec128", "mulmod128"};
  f.time_header = "median per product (batch time / " + std::to_string(kBatch) + ")";
  f.legend = {"s = leading zero bits of D. FLINT's operands and modulus are kept normalised (shifted left",
              "by s) in advance and its result is left normalised, as a caller of that routine stores its",
              "numbers; moddet takes and returns plain numbers and does its shifts inside the timing.",
              "The reciprocals (recip2, flint_mpn_preinvn) are made in advance."};
  add_size_cases(f, opt, mulmod_case);
  return f;
}

Family div_family(const Options &opt) {
  Family f;
  f.id = "div";
  f.title = "quad word by double word D, batches of " + std::to_string(kBatch) +
            ": rec256, div256 vs GMP mpn_tdiv_qr";
  f.columns = {"rec256", "div256", "gmp_tdiv"};
  f.ratios = {"rec256", "div256"};
  f.time_header = "median per division (batch time / " + std::to_string(kBatch) + ")";
  f.legend = {"dividends have their upper double word below D; rec256 and div256 work in place on a copy",
              "made before the timing; recip2 is made in advance; GMP writes a 3-limb quotient and the",
              "remainder to separate arrays"};
  add_size_cases(f, opt, div_case);
  return f;
}

}  // namespace peers
